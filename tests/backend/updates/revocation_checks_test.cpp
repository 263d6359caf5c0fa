// The revocation check before a deploy or play: the stored list's age, a failing service and one
// that does not answer, with a stub platform interface and a sleeper the test controls.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <fmt/format.h>

#include "../../support/loopback_server.hpp"
#include "../../support/stub_platform_api.hpp"
#include "../job_fixture.hpp"
#include "core_ports_fixture.hpp"
#include "qv/backend/updates/revocation_checks.hpp"
#include "qv/core/updates/revocation_store.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/http/http_client.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {
namespace {
using namespace std::chrono_literals;

class FakeApi final : public qv::testing::StubPlatformApi {
 public:
  core::PlatformTask<core::RevocationFetch> revocations(const std::optional<std::string>&) const override {
    ++asked;
    if (hold) hold->wait();
    co_return answer;
  }
  mutable std::atomic<int> asked{0};
  std::optional<std::shared_future<void>> hold;
  core_types::CoreResult<core::RevocationFetch> answer = core::RevocationFetch{core::RevocationListUnchanged{}};
};

// The deadline either never comes (the check always wins) or has already passed.
class TestSleeper final : public platform::Sleeper {
 public:
  explicit TestSleeper(bool expired) : expired_(expired) {}
  asio::awaitable<void> sleep(std::chrono::nanoseconds delay) override {
    delays.push_back(delay);
    if (!expired_) co_await platform::TimerSleeper::forever();
  }
  std::vector<std::chrono::nanoseconds> delays;

 private:
  bool expired_;
};

class RevocationCheck : public core::test::CorePortsTest {
 protected:
  void SetUp() override {
    CorePortsTest::SetUp();
    WiredServices wired;
    wired.ports = ports();
    wired.ports.api = api;
    backend = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, std::move(wired), nullptr);
  }
  void check(std::shared_ptr<TestSleeper> sleeper, const RealBackendHandle& on = nullptr) {
    platform::run_sync(runtime, check_revocations_before_play(on ? on : backend, runtime, sleeper,
                                                              [this] { ++scheduled; }));
  }
  std::vector<std::string> messages(const platform::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& r : log.records()) {
      if (r.target == "qv_app::backend::real::security") out.push_back(r.message);
    }
    return out;
  }

  platform::Runtime runtime{1, 2};
  std::shared_ptr<FakeApi> api = std::make_shared<FakeApi>();
  std::shared_ptr<RealBackend> backend;
  int scheduled = 0;
};

TEST_F(RevocationCheck, AFreshListIsNotFetchedAgainWithinSixHours) {
  platform::LogCapture log;
  auto sleeper = std::make_shared<TestSleeper>(false);
  check(sleeper);
  EXPECT_EQ(api->asked, 1);
  EXPECT_EQ(messages(log), std::vector<std::string>{"revocation list checked"});
  EXPECT_EQ(sleeper->delays, std::vector<std::chrono::nanoseconds>{5s});
  log.clear();
  clock->time += 5h;
  check(sleeper);
  EXPECT_EQ(api->asked, 1);
  EXPECT_TRUE(messages(log).empty());
  clock->time += 1h;
  check(sleeper);
  EXPECT_EQ(api->asked, 2);
  EXPECT_EQ(scheduled, 0);
}

// A clock set back after a check leaves the stored check time ahead of it: the checks before a
// deploy or play wait for the periodic refresh instead of asking the service every time.
TEST_F(RevocationCheck, AListCheckedAheadOfTheClockIsNotFetchedAgain) {
  auto sleeper = std::make_shared<TestSleeper>(false);
  check(sleeper);
  ASSERT_EQ(api->asked, 1);
  platform::LogCapture log;
  clock->time -= 24h;
  check(sleeper);
  check(sleeper);
  EXPECT_EQ(api->asked, 1);
  EXPECT_TRUE(messages(log).empty());
  clock->time += 30h;
  check(sleeper);
  EXPECT_EQ(api->asked, 2);
}

TEST_F(RevocationCheck, AnUnreachableServiceLeavesTheStoredList) {
  api->answer = std::unexpected(core_types::CoreError::offline("could not reach the web service"));
  platform::LogCapture log;
  check(std::make_shared<TestSleeper>(false));
  EXPECT_EQ(messages(log), std::vector<std::string>{"revocation check failed (using the stored list): " +
                                                     app_error_text(AppError::from_core_error(api->answer.error()))});
}

// After a failure the checks leave the service alone for a pause that doubles with each further
// failure (1, 2, 4 minutes ...): a run of failures warns once, the rest is at info, and a check
// that passes ends the run and its pause.
TEST_F(RevocationCheck, ARunOfFailuresPausesTheChecksAndWarnsOnceUntilACheckPasses) {
  const auto offline = std::unexpected(core_types::CoreError::offline("could not reach the web service"));
  const std::string failed =
      "revocation check failed (using the stored list): " + app_error_text(AppError::from_core_error(offline.error()));
  auto levels = [&](const platform::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& r : log.records()) {
      if (r.target != "qv_app::backend::real::security") continue;
      out.push_back(fmt::format("{} {}", platform::log_level_name(r.level), r.message));
    }
    return out;
  };
  platform::LogCapture log;
  auto sleeper = std::make_shared<TestSleeper>(false);
  api->answer = offline;
  // Minutes after the first failure at which a check runs, and how many requests were made by then.
  struct Step {
    std::chrono::seconds at;
    int asked;
  };
  const std::vector<Step> steps = {{0s, 1}, {1s, 1}, {59s, 1}, {60s, 2}, {179s, 2}, {180s, 3}, {419s, 3}, {420s, 4}};
  const auto start = clock->time;
  for (const auto& step : steps) {
    clock->time = start + step.at;
    check(sleeper);
    EXPECT_EQ(api->asked, step.asked) << step.at.count() << " s after the first failure";
  }
  // Back online once the pause is over: the list is fetched, and the next failure starts a new run.
  clock->time = start + 420s + 8min;
  api->answer = core::RevocationFetch{core::RevocationListUnchanged{}};
  check(sleeper);
  EXPECT_EQ(api->asked, 5);
  clock->time += 6h;
  api->answer = offline;
  check(sleeper);
  check(sleeper);
  EXPECT_EQ(api->asked, 6);
  EXPECT_EQ(levels(log), (std::vector<std::string>{"warn " + failed, "info " + failed, "info " + failed,
                                                    "info " + failed, "info revocation list checked", "warn " + failed}));
}

// A clock set back behind the last failure does not stretch the pause.
TEST_F(RevocationCheck, AClockSetBackEndsThePause) {
  api->answer = std::unexpected(core_types::CoreError::offline("could not reach the web service"));
  auto sleeper = std::make_shared<TestSleeper>(false);
  check(sleeper);
  clock->time -= 1h;
  check(sleeper);
  EXPECT_EQ(api->asked, 2);
}

TEST_F(RevocationCheck, NoAnswerWithinTheLimitGivesOneWarningAndTheLateResultIsDropped) {
  std::promise<void> release;
  api->hold = release.get_future().share();
  api->answer = std::unexpected(core_types::CoreError::offline("late failure"));
  platform::LogCapture log;
  check(std::make_shared<TestSleeper>(true));
  EXPECT_EQ(messages(log), std::vector<std::string>{"revocation check timed out; using the stored list"});
  // A time-out counts as a failure: the next deploy does not ask the service again.
  for (int i = 0; i < 5000 && api->asked == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(api->asked, 1);  // the late check, still waiting for its answer
  check(std::make_shared<TestSleeper>(true));
  EXPECT_EQ(api->asked, 1);
  EXPECT_EQ(messages(log), std::vector<std::string>{"revocation check timed out; using the stored list"});
  release.set_value();
  runtime.stop();  // the blocking work ends; nothing more is logged for it
  EXPECT_EQ(messages(log), std::vector<std::string>{"revocation check timed out; using the stored list"});
}

// The check a deploy starts beside its planning: the deploy's wait at the gate ends without the
// answer once the lead has passed, the deploys that start meanwhile join the check, and the gate
// opens when the answer has been stored.
TEST_F(RevocationCheck, TheDeploysGateEndsWithoutASlowAnswerAndTheNextDeploysJoinTheCheck) {
  backend->attach_runtime(runtime);
  std::promise<void> release;
  api->hold = release.get_future().share();
  auto first = start_revocation_check_before_play(backend);
  EXPECT_FALSE(first->wait());
  auto second = start_revocation_check_before_play(backend);
  EXPECT_EQ(second, first);
  EXPECT_FALSE(second->wait());
  release.set_value();
  ASSERT_TRUE(jobtest::eventually([&] { return first->is_open(); }));
  EXPECT_TRUE(first->wait());
  EXPECT_EQ(api->asked, 1);
  auto stored = core::load_stored_revocations(*repo);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->checked_at, clock->time);
  // The list is fresh now: the next deploy's check asks nothing and its gate opens.
  auto third = start_revocation_check_before_play(backend);
  EXPECT_NE(third, first);
  ASSERT_TRUE(jobtest::eventually([&] { return third->is_open(); }));
  EXPECT_EQ(api->asked, 1);
}

// An answer to any call of the web API's client tells that the service answers, so a deploy then
// waits for the whole check; after a failed check only an answer that came since counts.
TEST(RevocationBackoff, AnAnswerToAnyWebCallSinceTheLastFailedCheckCountsAsTheServiceAnswering) {
  qv::testing::LoopbackServer server;
  server.server.Get("/v1/games/gta6/support", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
  server.start();
  auto client = std::make_shared<const platform::http::Client>();
  const auto call = [&] {
    platform::http::Request request;
    request.url = server.base_url() + "v1/games/gta6/support";
    ASSERT_TRUE(client->send(request));
  };
  RevocationCheckBackoff backoff;
  call();
  EXPECT_FALSE(backoff.service_answered());  // a client it does not count
  backoff.count_answers_of(client);
  EXPECT_TRUE(backoff.service_answered());
  backoff.failed(platform::TimePoint{});
  EXPECT_FALSE(backoff.service_answered());
  call();
  EXPECT_TRUE(backoff.service_answered());
  backoff.failed(platform::TimePoint{} + 1h);
  EXPECT_FALSE(backoff.service_answered());
  backoff.passed(false);  // a list young enough: the service was not asked
  EXPECT_FALSE(backoff.service_answered());
  backoff.passed(true);
  EXPECT_TRUE(backoff.service_answered());
  server.stop();
}

TEST_F(RevocationCheck, RecoveryModeChecksNothing) {
  auto failed = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, LibraryFailure{"x", true}, nullptr);
  platform::LogCapture log;
  check(std::make_shared<TestSleeper>(true), failed);
  EXPECT_EQ(api->asked, 0);
  EXPECT_TRUE(log.records().empty());
}

}  // namespace
}  // namespace qv::backend
