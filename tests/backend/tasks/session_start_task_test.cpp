// The session-start task over a real backend and a fake web API on 127.0.0.1: the consent read
// first, "session_start" and the telemetry schedule (60 s, then every 300 s) with its batches, the
// app crash report uploads oldest first under the daily quota, and recovery mode.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>
#include <sstream>

#include "qv/backend/tasks/session_start_task.hpp"
#include "qv/backend/settings/settings_store.hpp"
#include "qv/backend/settings/settings_value.hpp"
#include "qv/diagnostics/crash_report.hpp"
#include "qv/diagnostics/telemetry.hpp"
#include "qv/platform/json/parse.hpp"
#include "session_task_fixture.hpp"

namespace qv::backend {
namespace {
namespace fs = std::filesystem;

class SessionStartTask : public session_test::SessionTaskFixture {
 protected:
  void SetUp() override {
    on("POST", "/v1/telemetry", [this](const httplib::Request&, httplib::Response& res) {
      res.status = next(telemetry_answers, 202);
    });
    on("POST", "/v1/crash-reports", [this](const httplib::Request&, httplib::Response& res) {
      res.status = next(crash_answers, 200);
    });
    start();
  }
  void TearDown() override {
    diagnostics::set_crash_reports_enabled(true);
    SessionTaskFixture::TearDown();
  }
  // The next scripted answer (run before it is given), else `otherwise`.
  struct Answer {
    int status;
    std::function<void()> during;
  };
  int next(std::deque<Answer>& answers, int otherwise) {
    Answer answer{otherwise, nullptr};
    {
      std::lock_guard lock(answers_mutex);
      if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
      }
    }
    if (answer.during) answer.during();
    return answer.status;
  }
  void store_consent(bool telemetry, bool crash_reports) {
    Settings settings = default_settings();
    settings.telemetry = telemetry;
    settings.crash_reports = crash_reports;
    ASSERT_TRUE(services().ports.repo->put_setting(kSettingsKey, settings.to_value()));
  }
  std::unique_ptr<session_test::RunningTask> run() {
    return std::make_unique<session_test::RunningTask>(runtime, run_session_start_task(backend, manual->clock(), &crash_signal));
  }
  // The events' names of each telemetry batch sent.
  std::vector<std::vector<std::string>> batches() {
    std::vector<std::vector<std::string>> out;
    for (const auto& request : requests("/v1/telemetry")) {
      auto body = json::parse(request.body).value();
      std::vector<std::string> names;
      for (const auto& event : *body.as_object()->find("events")->as_array()) {
        names.push_back(*event.as_object()->find("name")->as_string());
      }
      out.push_back(std::move(names));
    }
    return out;
  }
  fs::path crash_folder() { return config().data_dir / "crash-reports"; }
  // Report files named by their minute, oldest first.
  std::vector<fs::path> write_crash_reports(int count) {
    std::vector<fs::path> paths;
    for (int i = 0; i < count; ++i) {
      diagnostics::CrashReport report;
      report.at = fmt::format("2026-12-17T10:{:02}:00.000Z", i);
      report.app_version = "1.4.0";
      report.channel = "stable";
      report.os = "linux";
      report.message = fmt::format("crash {}", i);
      report.consent = true;
      auto written = diagnostics::write_crash_report_at(crash_folder(), report,
                                                        platform::parse_rfc3339(report.at).value());
      EXPECT_TRUE(written);
      paths.push_back(*written);
    }
    return paths;
  }
  static diagnostics::CrashUploadState state_of(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return diagnostics::parse_crash_report(text.str()).value().upload;
  }
  std::string quota_file() {
    std::ifstream in(crash_folder() / "uploads.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::mutex answers_mutex;
  std::deque<Answer> telemetry_answers;
  std::deque<Answer> crash_answers;
  diagnostics::WakeSignal crash_signal;
};

TEST_F(SessionStartTask, TelemetrySwitchedOffRecordsAndSendsNothing) {
  store_consent(false, true);
  services().telemetry->set_enabled(true);  // whatever was on before the stored choice is read
  auto task = run();
  ASSERT_TRUE(manual->wait_for_sleep(1));
  EXPECT_FALSE(services().telemetry->is_enabled());
  EXPECT_EQ(services().telemetry->queued_count(), 0u);
  manual->advance(std::chrono::seconds(60));
  ASSERT_TRUE(manual->wait_for_sleep(2));
  EXPECT_TRUE(requests("/v1/telemetry").empty());
}

TEST_F(SessionStartTask, TelemetryGoesOutOneBatchSixtySecondsAfterTheStartThenEveryFiveMinutes) {
  store_consent(true, true);
  auto task = run();
  ASSERT_TRUE(manual->wait_for_sleep(1));
  const auto& telemetry = services().telemetry;
  ASSERT_EQ(telemetry->queued_count(), 1u);
  EXPECT_EQ(telemetry->queued()[0].name, "session_start");
  for (int i = 1; i < 120; ++i) telemetry->record(fmt::format("ev_{}", i), std::nullopt, std::nullopt, {});

  manual->advance(std::chrono::seconds(59));
  EXPECT_TRUE(requests("/v1/telemetry").empty());
  manual->advance(std::chrono::seconds(1));
  ASSERT_TRUE(manual->wait_for_sleep(2));
  // One flush sends one batch: the 50 oldest of the 120 events.
  auto sent = batches();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].size(), 50u);
  EXPECT_EQ(sent[0].front(), "session_start");
  EXPECT_EQ(sent[0].back(), "ev_49");
  EXPECT_EQ(telemetry->queued_count(), 70u);

  // A new crash report in between runs a pass but keeps the schedule: 300 s after the flush.
  manual->advance(std::chrono::seconds(100));
  crash_signal.raise();
  ASSERT_TRUE(manual->wait_for_sleep(3));
  manual->advance(std::chrono::seconds(199));
  telemetry->record("late", std::nullopt, std::nullopt, {});
  EXPECT_EQ(batches().size(), 1u);
  manual->advance(std::chrono::seconds(1));
  ASSERT_TRUE(manual->wait_for_sleep(4));
  sent = batches();
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(sent[1].size(), 50u);
  EXPECT_EQ(sent[1].front(), "ev_50");
  EXPECT_EQ(sent[1].back(), "ev_99");
  const auto queued = telemetry->queued();
  ASSERT_EQ(queued.size(), 21u);
  EXPECT_EQ(queued.front().name, "ev_100");
  EXPECT_EQ(queued.back().name, "late");
  const std::vector<std::chrono::nanoseconds> waits = {std::chrono::seconds(60), std::chrono::seconds(300),
                                                       std::chrono::seconds(200), std::chrono::seconds(300)};
  EXPECT_EQ(manual->requested(), waits);
}

// A batch of 30 that fails with 503 while 190 newer events come in: the queue holds the 30, then
// the oldest 170 of the 190.
TEST_F(SessionStartTask, AFailedBatchGoesBackInFrontOfTheNewerEvents) {
  store_consent(true, false);
  platform::LogCapture log;
  const auto& telemetry = services().telemetry;
  telemetry_answers.push_back({503, [&] {
                                 for (int i = 0; i < 190; ++i) {
                                   telemetry->record(fmt::format("meanwhile_{}", i), std::nullopt, std::nullopt, {});
                                 }
                               }});
  auto task = run();
  ASSERT_TRUE(manual->wait_for_sleep(1));
  for (int i = 1; i < 30; ++i) telemetry->record(fmt::format("ev_{}", i), std::nullopt, std::nullopt, {});
  manual->advance(std::chrono::seconds(60));
  ASSERT_TRUE(manual->wait_for_sleep(2));
  EXPECT_EQ(batches().size(), 1u);
  const auto queued = telemetry->queued();
  ASSERT_EQ(queued.size(), 200u);
  EXPECT_EQ(queued[0].name, "session_start");  // the failed batch first
  EXPECT_EQ(queued[29].name, "ev_29");
  EXPECT_EQ(queued[30].name, "meanwhile_0");  // then the oldest of what came during the send
  EXPECT_EQ(queued[199].name, "meanwhile_169");
  EXPECT_TRUE(log.has_message("telemetry not sent (retrying later): HTTP status 503"));

  // The next flush, 300 s later, sends the failed batch's 30 and 20 more.
  manual->advance(std::chrono::seconds(300));
  ASSERT_TRUE(manual->wait_for_sleep(3));
  ASSERT_EQ(batches().size(), 2u);
  EXPECT_EQ(batches()[1].front(), "session_start");
  EXPECT_EQ(batches()[1].size(), 50u);
  EXPECT_EQ(telemetry->queued_count(), 150u);
}

TEST_F(SessionStartTask, CrashReportsGoOutOldestFirstTenADayUtc) {
  store_consent(false, true);
  const auto paths = write_crash_reports(12);
  platform::LogCapture log;
  auto task = run();
  ASSERT_TRUE(manual->wait_for_sleep(1));
  EXPECT_EQ(requests("/v1/crash-reports").size(), 10u);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(state_of(paths[i]),
              i < 10 ? diagnostics::CrashUploadState::sent : diagnostics::CrashUploadState::pending)
        << i;
  }
  EXPECT_NE(requests("/v1/crash-reports")[0].body.find("crash 0"), std::string::npos);
  EXPECT_TRUE(log.has_message("crash reports uploaded"));

  // Later passes that day send nothing; the first one of the next UTC day sends the two.
  crash_signal.raise();
  ASSERT_TRUE(manual->wait_for_sleep(2));
  EXPECT_EQ(requests("/v1/crash-reports").size(), 10u);
  manual->set_day("2026-12-19");
  crash_signal.raise();
  ASSERT_TRUE(manual->wait_for_sleep(3));
  EXPECT_EQ(requests("/v1/crash-reports").size(), 12u);
  EXPECT_EQ(state_of(paths[11]), diagnostics::CrashUploadState::sent);
}

TEST_F(SessionStartTask, RefusedReportsDoNotCountAndA429HoldsTheDayAcrossARestart) {
  store_consent(false, true);
  const auto paths = write_crash_reports(4);
  crash_answers = {{400, nullptr}, {200, nullptr}, {429, nullptr}};
  auto task = run();
  ASSERT_TRUE(manual->wait_for_sleep(1));
  EXPECT_EQ(requests("/v1/crash-reports").size(), 3u);
  EXPECT_EQ(state_of(paths[0]), diagnostics::CrashUploadState::rejected);
  EXPECT_EQ(state_of(paths[1]), diagnostics::CrashUploadState::sent);
  EXPECT_EQ(state_of(paths[2]), diagnostics::CrashUploadState::pending);
  EXPECT_EQ(state_of(paths[3]), diagnostics::CrashUploadState::pending);
  EXPECT_EQ(quota_file(), "{\n  \"day\": \"2026-12-18\",\n  \"sent\": 1,\n  \"limited\": true\n}");

  task.reset();
  auto restarted = run();
  ASSERT_TRUE(manual->wait_for_sleep(2));
  EXPECT_EQ(requests("/v1/crash-reports").size(), 3u);
}

TEST_F(SessionStartTask, CrashReportsSwitchedOffAreNeitherListedNorSent) {
  store_consent(true, false);
  write_crash_reports(2);
  auto task = run();
  ASSERT_TRUE(manual->wait_for_sleep(1));
  crash_signal.raise();
  ASSERT_TRUE(manual->wait_for_sleep(2));
  EXPECT_TRUE(requests("/v1/crash-reports").empty());
  EXPECT_FALSE(fs::exists(crash_folder() / "uploads.json"));
  EXPECT_FALSE(diagnostics::crash_reports_enabled());
}

TEST_F(SessionStartTask, RecoveryModeRecordsSendsAndWaitsForNothing) {
  diagnostics::set_crash_reports_enabled(true);
  auto task = std::make_unique<session_test::RunningTask>(runtime, run_session_start_task(recovery_backend(), manual->clock(),
                                                                                  &crash_signal));
  EXPECT_TRUE(task->ended());
  EXPECT_TRUE(manual->requested().empty());
}

}  // namespace
}  // namespace qv::backend
