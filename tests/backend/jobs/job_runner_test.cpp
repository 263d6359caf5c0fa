// The job runner with fake bodies: ids, the end event, telemetry of the outcome, the running-work
// counter, the automatic deploy after installs and updates, cancelled and throwing work.
#include "job_fixture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <stdexcept>

#include "core_ports_fixture.hpp"
#include "qv/backend/install/install_jobs.hpp"
#include "qv/backend/jobs/job_progress_sink.hpp"
#include "qv/backend/jobs/job_runner.hpp"
#include "qv/diagnostics/telemetry.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {
namespace {

class NullPoster final : public diagnostics::TelemetrySender {
 public:
  asio::awaitable<std::expected<void, std::string>> post_telemetry_batch(const diagnostics::TelemetryBatch&) override {
    co_return std::expected<void, std::string>{};
  }
};

class JobRunner : public core::test::CorePortsTest {
 protected:
  void SetUp() override {
    CorePortsTest::SetUp();
    telemetry->set_enabled(true);
    WiredServices wired;
    wired.ports = ports();
    wired.telemetry = telemetry;
    backend = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, std::move(wired), sink);
    attach(backend);
  }
  void TearDown() override {
    runtime.stop();
    sleeper->drop_all();
  }
  void attach(const RealBackendHandle& b) {
    jobtest::run_jobs_on(b, runtime, sleeper);
  }

  // A job of `kind` whose blocking work answers `result`.
  std::string run(JobKind kind, JobResult result, const RealBackendHandle& on = nullptr) {
    return spawn_blocking_job(on ? on : backend, kind,
                              [result](const RealBackendHandle&, const JobContextHandle&) { return result; });
  }

  std::shared_ptr<jobtest::RecordingJobSink> sink = std::make_shared<jobtest::RecordingJobSink>();
  std::shared_ptr<jobtest::ManualSleeper> sleeper = std::make_shared<jobtest::ManualSleeper>();
  std::shared_ptr<diagnostics::Telemetry> telemetry =
      std::make_shared<diagnostics::Telemetry>(std::make_shared<NullPoster>(), "install-1", "1.0.0", "stable");
  platform::Runtime runtime{2, 2};
  std::shared_ptr<RealBackend> backend;
};

AppError failure(std::optional<std::string_view> details) {
  AppError e{ErrorCode::Internal, "it broke", std::nullopt};
  if (details) e.details = json::parse(*details).value();
  return e;
}

TEST(JobIds, AreVersionFourUuidsAfterTheJobPrefix) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = new_job_id();
    ASSERT_EQ(id.size(), 36u) << id;
    ASSERT_EQ(id.substr(0, 4), "job_") << id;
    const std::string hex = id.substr(4);
    ASSERT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    ASSERT_EQ(hex[12], '4') << id;
    ASSERT_NE(std::string_view("89ab").find(hex[16]), std::string_view::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST_F(JobRunner, ASuccessfulInstallEndsOkRecordsItsOutcomeAndSchedulesOneAutomaticDeploy) {
  const std::string id = run(JobKind::install, {});
  const JobFinished finished = sink->wait_finished(id);
  EXPECT_TRUE(finished.ok);
  EXPECT_FALSE(finished.error);
  ASSERT_TRUE(jobtest::eventually([&] { return backend->running_jobs.load() == 0; }));
  EXPECT_EQ(backend->auto_deploy().generation(), 1u);
  const auto events = telemetry->queued();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "install");
  EXPECT_EQ(events[0].outcome, diagnostics::TelemetryOutcome::ok);
  EXPECT_TRUE(events[0].props.empty());
}

TEST_F(JobRunner, OnlySuccessfulInstallsAndUpdatesScheduleTheAutomaticDeploy) {
  const struct {
    JobKind kind;
    bool ok;
    std::uint64_t generations;
  } cases[] = {
      {JobKind::update, true, 1},   {JobKind::install, false, 0}, {JobKind::update, false, 0},
      {JobKind::deploy, true, 0},   {JobKind::restore, true, 0},  {JobKind::migrate, true, 0},
  };
  for (const auto& c : cases) {
    auto b = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, WiredServices{}, sink);
    attach(b);
    const std::string id = run(c.kind, c.ok ? JobResult{} : JobResult(std::unexpected(failure(std::nullopt))), b);
    EXPECT_EQ(sink->wait_finished(id).ok, c.ok);
    ASSERT_TRUE(jobtest::eventually([&] { return b->running_jobs.load() == 0; }));
    EXPECT_EQ(b->auto_deploy().generation(), c.generations) << job_kind_name(c.kind) << " ok " << c.ok;
  }
}

TEST_F(JobRunner, AFailedJobCarriesItsErrorAndOnlyABooleanTrueCancelledCountsAsCancelled) {
  const struct {
    std::optional<std::string_view> details;
    diagnostics::TelemetryOutcome outcome;
  } cases[] = {
      {R"({"cancelled":true})", diagnostics::TelemetryOutcome::cancelled},
      {R"({"cancelled":false})", diagnostics::TelemetryOutcome::error},
      {R"({"cancelled":"yes"})", diagnostics::TelemetryOutcome::error},
      {R"([true])", diagnostics::TelemetryOutcome::error},
      {std::nullopt, diagnostics::TelemetryOutcome::error},
  };
  for (const auto& c : cases) {
    platform::LogCapture log;
    const AppError error = failure(c.details);
    const std::string id = run(JobKind::install, std::unexpected(error));
    const JobFinished finished = sink->wait_finished(id);
    EXPECT_FALSE(finished.ok);
    EXPECT_EQ(finished.error, error);
    ASSERT_TRUE(jobtest::eventually([&] { return telemetry->queued_count() == 1; }));
    const auto event = telemetry->queued().back();
    telemetry->set_enabled(false);  // empties the queue for the next case
    telemetry->set_enabled(true);
    EXPECT_EQ(event.outcome, c.outcome) << c.details.value_or("none");
    const bool cancelled = c.outcome == diagnostics::TelemetryOutcome::cancelled;
    EXPECT_EQ(event.props.size(), cancelled ? 0u : 1u);
    if (!cancelled) {
      EXPECT_EQ(event.props[0].first, "code");
      EXPECT_EQ(std::get<std::string>(event.props[0].second), "INTERNAL");
    }
    std::vector<std::string> messages;
    for (const auto& r : log.records()) {
      if (r.message == "job cancelled" || r.message == "job failed") messages.push_back(r.message);
    }
    EXPECT_EQ(messages, cancelled ? std::vector<std::string>({"job cancelled", "job failed"})
                                  : std::vector<std::string>({"job failed"}));
    for (const auto& r : log.records()) {
      if (r.message != "job failed") continue;
      EXPECT_EQ(*r.field("job"), id);
      EXPECT_EQ(*r.field("kind"), "Install");
      EXPECT_EQ(*r.field("error"), "INTERNAL: it broke");
    }
  }
  EXPECT_EQ(backend->auto_deploy().generation(), 0u);
}

// Either is also a panic, reported once with the place that started the job.
TEST_F(JobRunner, WorkOrABodyThatThrowsEndsItsJobWithInternalAndTheCounterComesBack) {
  platform::LogCapture log;
  const int work_line = __LINE__ + 1;
  const std::string in_work = spawn_blocking_job(backend, JobKind::install, [](const RealBackendHandle&, const JobContextHandle&) -> JobResult {
    throw std::runtime_error("disk on fire");
  });
  const int body_line = __LINE__ + 1;
  const std::string in_body = spawn_job(backend, JobKind::update, [](RealBackendHandle, JobContextHandle) -> asio::awaitable<JobResult> {
    throw std::runtime_error("body on fire");
    co_return JobResult{};
  });
  for (const auto& [id, text] : {std::pair{in_work, "disk on fire"}, std::pair{in_body, "body on fire"}}) {
    const JobFinished finished = sink->wait_finished(id);
    EXPECT_FALSE(finished.ok);
    ASSERT_TRUE(finished.error);
    EXPECT_EQ(finished.error->code, ErrorCode::Internal);
    EXPECT_NE(finished.error->message.find(text), std::string::npos) << finished.error->message;
    EXPECT_FALSE(finished.error->details);
  }
  // The work's failure is its blocking task's: the runtime's text for a task that panicked.
  const JobFinished in_work_end = sink->wait_finished(in_work);
  EXPECT_TRUE(std::regex_match(in_work_end.error->message, std::regex(R"(task [1-9][0-9]* panicked with message "disk on fire")")))
      << in_work_end.error->message;
  ASSERT_TRUE(jobtest::eventually([&] { return backend->running_jobs.load() == 0; }));
  EXPECT_EQ(backend->auto_deploy().generation(), 0u);
  std::map<std::string, std::string> panics;
  for (const auto& r : log.records()) {
    if (r.message.starts_with("panic: ")) panics[r.message] = *r.field("location");
  }
  ASSERT_EQ(panics.size(), 2u);
  ASSERT_TRUE(panics.contains("panic: the job's work failed: disk on fire"));
  EXPECT_TRUE(panics["panic: the job's work failed: disk on fire"].ends_with("job_runner_test.cpp:" + std::to_string(work_line)));
  ASSERT_TRUE(panics.contains("panic: the update job failed: body on fire"));
  EXPECT_TRUE(panics["panic: the update job failed: body on fire"].ends_with("job_runner_test.cpp:" + std::to_string(body_line)));
}

TEST_F(JobRunner, RecoveryModeStillEndsTheJobWithoutTelemetry) {
  auto failed = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, LibraryFailure{"library.db: broken", true}, sink);
  attach(failed);
  const std::string id = spawn_blocking_job(failed, JobKind::install, [](const RealBackendHandle& b, const JobContextHandle&) -> JobResult {
    auto wired = b->services();
    if (!wired) return std::unexpected(wired.error());
    return {};
  });
  const JobFinished finished = sink->wait_finished(id);
  EXPECT_FALSE(finished.ok);
  EXPECT_EQ(finished.error->message, "The app couldn't open its library: library.db: broken");
  EXPECT_EQ(telemetry->queued_count(), 0u);
  EXPECT_TRUE(sink->progress_of(id).empty());
}

TEST_F(JobRunner, TheInstalledNoticeReportsOnceBeforeItsEnd) {
  const std::string id = start_installed_notice_job(backend);
  EXPECT_TRUE(sink->wait_finished(id).ok);
  const auto progress = sink->progress_of(id);
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].kind, JobKind::install);
  EXPECT_EQ(progress[0].done, 1u);
  EXPECT_EQ(progress[0].total, 1u);
  EXPECT_EQ(progress[0].message, "Installed");
  ASSERT_TRUE(jobtest::eventually([&] { return backend->auto_deploy().generation() == 1; }));
}

TEST_F(JobRunner, ProgressComesBeforeTheEndAndRepeatsAreThinned) {
  const std::string id = spawn_blocking_job(backend, JobKind::deploy, [](const RealBackendHandle&, const JobContextHandle& ctx) -> JobResult {
    auto sink = JobProgressSink(ctx);
    for (int i = 0; i < 50; ++i) sink.report(static_cast<std::uint64_t>(i), 100, "Copying");
    sink.report(100, 100, "Copying");
    return {};
  });
  EXPECT_TRUE(sink->wait_finished(id).ok);
  const auto progress = sink->progress_of(id);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_LT(progress.size(), 50u);
  EXPECT_EQ(progress.front().done, 0u);
  EXPECT_EQ(progress.back().done, 100u);
}

}  // namespace
}  // namespace qv::backend
