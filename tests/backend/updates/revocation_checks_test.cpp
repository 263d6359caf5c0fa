// The revocation check before a deploy or play: the stored list's age, a failing service and one
// that does not answer, with a stub platform interface and a sleeper the test controls.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <fmt/format.h>

#include "../../support/stub_platform_api.hpp"
#include "../job_fixture.hpp"
#include "core_ports_fixture.hpp"
#include "qv/backend/updates/revocation_checks.hpp"
#include "qv/core/updates/revocation_store.hpp"
#include "qv/platform/async/runtime.hpp"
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
    const RealBackendHandle& target = on ? on : backend;
    const std::uint64_t before = target->auto_deploy().generation();
    platform::run_sync(runtime, check_revocations_before_play(target, runtime, sleeper));
    scheduled += static_cast<int>(target->auto_deploy().generation() - before);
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

// Every check before a deploy or play asks a failing service again, and each failure is a warning.
TEST_F(RevocationCheck, EveryFailedCheckAsksAgainAndWarns) {
  const auto offline = std::unexpected(core_types::CoreError::offline("could not reach the web service"));
  const std::string failed =
      "warn revocation check failed (using the stored list): " + app_error_text(AppError::from_core_error(offline.error()));
  platform::LogCapture log;
  auto sleeper = std::make_shared<TestSleeper>(false);
  api->answer = offline;
  check(sleeper);
  clock->time += 1s;
  check(sleeper);
  check(sleeper);
  EXPECT_EQ(api->asked, 3);
  std::vector<std::string> levels;
  for (const auto& r : log.records()) {
    if (r.target == "qv_app::backend::real::security") levels.push_back(fmt::format("{} {}", platform::log_level_name(r.level), r.message));
  }
  EXPECT_EQ(levels, (std::vector<std::string>{failed, failed, failed}));
}

TEST_F(RevocationCheck, NoAnswerWithinTheLimitGivesOneWarningAndTheLateResultIsDropped) {
  std::promise<void> release;
  api->hold = release.get_future().share();
  api->answer = std::unexpected(core_types::CoreError::offline("late failure"));
  platform::LogCapture log;
  check(std::make_shared<TestSleeper>(true));
  EXPECT_EQ(messages(log), std::vector<std::string>{"revocation check timed out; using the stored list"});
  // The limit ends the wait at once, possibly before the blocking work has asked the service: the
  // late answer is the one given after the service was asked.
  for (int i = 0; i < 1000 && api->asked == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(api->asked, 1);
  release.set_value();
  runtime.stop();  // the blocking work ends; nothing more is logged for it, nor a deploy scheduled
  EXPECT_EQ(messages(log), std::vector<std::string>{"revocation check timed out; using the stored list"});
  EXPECT_EQ(backend->auto_deploy().generation(), 0u);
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
