// The game crash report retry task over a real backend and a fake web API on 127.0.0.1: an
// attempt right after a new report, exactly one more after wake-ups during an attempt, every
// 300 seconds otherwise, and nothing sent or logged while nobody is signed in.
#include <gtest/gtest.h>

#include "qv/backend/tasks/game_crash_retry_task.hpp"
#include "qv/backend/games/game_session_end.hpp"
#include "qv/diagnostics/wake_signal.hpp"
#include "session_task_fixture.hpp"

namespace qv::backend {
namespace {

constexpr std::string_view kGameCrashPath = "/v1/crash-reports/game";

class GameCrashRetryTask : public session_test::SessionTaskFixture {
 protected:
  void SetUp() override {
    on("POST", std::string(kGameCrashPath), [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(gate_mutex);
      gate_changed.wait(lock, [&] { return open; });
      res.status = status;
    });
    start();
  }
  void TearDown() override {
    release(200);
    SessionTaskFixture::TearDown();
  }
  // Lets held and later answers through with `answer`.
  void release(int answer) {
    {
      std::lock_guard lock(gate_mutex);
      open = true;
      status = answer;
    }
    gate_changed.notify_all();
  }
  void hold(int answer) {
    std::lock_guard lock(gate_mutex);
    open = false;
    status = answer;
  }
  // A crash at the end of a game session whose consent holds for `account`.
  void crash(const std::string& account) {
    GameLaunchContext context;
    context.game_folder = "/games/gta";
    context.consent = GameCrashConsent{account, "default"};
    context.backend = backend;
    game::RunReport outcome;
    outcome.exit_code = 0xC0000005u;
    finish_game_session(std::move(context), std::move(outcome));
  }
  std::size_t sent() { return requests(std::string(kGameCrashPath)).size(); }

  std::mutex gate_mutex;
  std::condition_variable gate_changed;
  bool open = true;
  int status = 503;
};

TEST_F(GameCrashRetryTask, ANewReportIsSentAtOnceAndWakeUpsDuringAnAttemptGiveOneMore) {
  sign_in("user_a");
  hold(503);  // the service is busy: the report stays for later
  crash("user_a");
  session_test::RunningTask task(runtime, run_game_crash_retry_task(backend, manual->clock()));
  ASSERT_TRUE(wait_for_requests(std::string(kGameCrashPath), 1));
  for (int i = 0; i < 3; ++i) backend->game_crash_upload_signal()->raise();
  release(503);
  ASSERT_TRUE(manual->wait_for_sleep(1));
  EXPECT_EQ(sent(), 2u);

  // No wake-up: the next attempt 300 seconds after the previous one ended.
  manual->advance(std::chrono::seconds(299));
  EXPECT_EQ(sent(), 2u);
  release(200);
  manual->advance(std::chrono::seconds(1));
  ASSERT_TRUE(wait_for_requests(std::string(kGameCrashPath), 3));
  ASSERT_TRUE(manual->wait_for_sleep(2));
  EXPECT_EQ(manual->requested().back(), std::chrono::seconds(300));
  EXPECT_EQ(requests(std::string(kGameCrashPath)).back().authorization, "Bearer access-user_a");

  // Sent: a later wake-up finds nothing to send.
  backend->game_crash_upload_signal()->raise();
  ASSERT_TRUE(manual->wait_for_sleep(3));
  EXPECT_EQ(sent(), 3u);
}

TEST_F(GameCrashRetryTask, SignedOutNothingIsSentNorLogged) {
  platform::LogCapture log;
  sign_in("user_a");
  crash("user_a");
  ASSERT_TRUE(backend->game_crash_upload_signal()->pending());
  services().auth->set_state(core::session_state::SignedOut{});
  session_test::RunningTask task(runtime, run_game_crash_retry_task(backend, manual->clock()));
  ASSERT_TRUE(manual->wait_for_sleep(1));
  manual->advance(std::chrono::seconds(300));
  ASSERT_TRUE(manual->wait_for_sleep(2));
  EXPECT_EQ(sent(), 0u);
  EXPECT_FALSE(log.contains("game crash reports not sent"));
}

// The account the sign-in state carries counts, also while it waits for its profile: the report
// goes out with that account's token.
TEST_F(GameCrashRetryTask, AUserWhoseProfileIsMissingStillSendsTheirReports) {
  sign_in("user_a");
  crash("user_a");
  auto user = core::user_of_state(services().auth->state());
  ASSERT_TRUE(user);
  services().auth->set_state(core::session_state::NeedsProfile{*user});
  session_test::RunningTask task(runtime, run_game_crash_retry_task(backend, manual->clock()));
  ASSERT_TRUE(wait_for_requests(std::string(kGameCrashPath), 1));
  ASSERT_TRUE(manual->wait_for_sleep(1));
  EXPECT_EQ(requests(std::string(kGameCrashPath))[0].authorization, "Bearer access-user_a");
}

TEST_F(GameCrashRetryTask, RecoveryModeEndsAtOnce) {
  session_test::RunningTask task(runtime, run_game_crash_retry_task(recovery_backend(), manual->clock()));
  EXPECT_TRUE(task.ended());
  EXPECT_TRUE(manual->requested().empty());
}

}  // namespace
}  // namespace qv::backend
