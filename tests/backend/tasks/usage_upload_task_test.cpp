// The usage upload task over a real backend and a fake web API on 127.0.0.1: its first pass after
// 60 seconds, then hourly, at once when the game exits, nothing while an admin is signed in, and
// the failure of a pass only in the debug log.
#include <gtest/gtest.h>

#include <chrono>

#include "qv/backend/tasks/usage_upload_task.hpp"
#include "qv/diagnostics/usage_stats.hpp"
#include "qv/diagnostics/wake_signal.hpp"
#include "qv/platform/json/parse.hpp"
#include "session_task_fixture.hpp"

namespace qv::backend {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kUsagePath = "/v1/usage";

class UsageUploadTask : public session_test::SessionTaskFixture {
 protected:
  void SetUp() override {
    on("POST", std::string(kUsagePath), [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(status_mutex);
      res.status = status;
    });
    start();
    // The store's ticks and passes read the test's clock, as the task does.
    const TaskClock clock = manual->clock();
    services().usage->set_clock(diagnostics::UsageClock{clock.monotonic, clock.utc_day});
  }
  void answer(int code) {
    std::lock_guard lock(status_mutex);
    status = code;
  }
  // A tick of the game watcher on `day`: the program ran that day.
  void ran_on(const std::string& day) {
    manual->set_day(day);
    services().usage->record_tick(false, nullptr);
  }
  std::vector<std::string> sent_days() {
    std::vector<std::string> out;
    for (const auto& r : requests(std::string(kUsagePath))) {
      auto body = json::parse(r.body);
      EXPECT_TRUE(body) << r.body;
      if (!body) continue;
      EXPECT_EQ(*body->find("installId")->as_string(), services().install_id);
      for (const auto& d : *body->find("days")->as_array()) out.push_back(*d.find("day")->as_string());
    }
    return out;
  }
  void sign_in_with_roles(const std::string& id, std::vector<core::UserRole> roles) {
    core::AuthUser user;
    user.id = id;
    user.email = id + "@example.com";
    user.handle = id;
    user.roles = std::move(roles);
    const auto now = platform::now();
    ASSERT_TRUE(services().auth->complete_sign_in(core::SignInResult{
        user, core::CachedToken{core_types::SecretText("access-" + id), core_types::SecretText("refresh-" + id), now, now + 1h}}));
  }

  std::mutex status_mutex;
  int status = 200;
};

TEST_F(UsageUploadTask, FirstPassAfterAMinuteThenHourlyAndAtOnceWhenTheGameExits) {
  ran_on("2026-12-15");
  platform::LogCapture log;
  session_test::RunningTask task(runtime, usage_upload_task(backend, manual->clock()));
  ASSERT_TRUE(manual->wait_for_pending(std::chrono::seconds(60)));
  manual->advance(std::chrono::seconds(59));
  EXPECT_TRUE(requests(std::string(kUsagePath)).empty());
  manual->advance(std::chrono::seconds(1));
  ASSERT_TRUE(wait_for_requests(std::string(kUsagePath), 1));
  ASSERT_TRUE(manual->wait_for_pending(std::chrono::seconds(3600)));
  EXPECT_EQ(sent_days(), (std::vector<std::string>{"2026-12-15"}));
  EXPECT_TRUE(services().usage->days().at("2026-12-15").reported.has_value());

  // The game watcher saw the game exit: a pass at once, which the service turns away for now.
  answer(503);
  ran_on("2026-12-16");
  backend->usage_upload_signal()->raise();
  ASSERT_TRUE(wait_for_requests(std::string(kUsagePath), 2));
  ASSERT_TRUE(manual->wait_for_sleep(3));
  EXPECT_EQ(manual->requested().back(), std::chrono::seconds(3600));
  EXPECT_TRUE(log.has_message("usage statistics not sent (retrying later): usage statistics not accepted (HTTP 503)"));
  EXPECT_FALSE(services().usage->days().at("2026-12-16").reported.has_value());

  // An hour later the day that was turned away goes again, alone.
  answer(200);
  manual->advance(std::chrono::seconds(3600));
  ASSERT_TRUE(wait_for_requests(std::string(kUsagePath), 3));
  ASSERT_TRUE(manual->wait_for_sleep(4));
  EXPECT_EQ(sent_days(), (std::vector<std::string>{"2026-12-15", "2026-12-16", "2026-12-16"}));
}

TEST_F(UsageUploadTask, NothingIsSentWhileAnAdminIsSignedIn) {
  ran_on("2026-12-15");
  sign_in_with_roles("staff", {core::UserRole::Creator, core::UserRole::Admin});
  session_test::RunningTask task(runtime, usage_upload_task(backend, manual->clock()));
  ASSERT_TRUE(manual->wait_for_pending(std::chrono::seconds(60)));
  manual->advance(std::chrono::seconds(60));
  ASSERT_TRUE(manual->wait_for_pending(std::chrono::seconds(3600)));
  backend->usage_upload_signal()->raise();
  ASSERT_TRUE(manual->wait_for_sleep(3));
  EXPECT_TRUE(requests(std::string(kUsagePath)).empty());
  EXPECT_FALSE(services().usage->days().at("2026-12-15").reported.has_value());

  // Signed out (or any other user), the next pass sends what waited.
  services().auth->set_state(core::session_state::SignedOut{});
  backend->usage_upload_signal()->raise();
  ASSERT_TRUE(wait_for_requests(std::string(kUsagePath), 1));
  EXPECT_EQ(sent_days(), (std::vector<std::string>{"2026-12-15"}));
}

TEST_F(UsageUploadTask, OnlyAnAdminRoleSkipsThePass) {
  core::AuthUser user;
  user.roles = {core::UserRole::Creator, core::UserRole::Moderator, core::UserRole::Tester};
  EXPECT_FALSE(admin_signed_in(core::session_state::SignedIn{user}));
  EXPECT_FALSE(admin_signed_in(core::session_state::SignedOut{}));
  user.roles.push_back(core::UserRole::Admin);
  EXPECT_TRUE(admin_signed_in(core::session_state::SignedIn{user}));
  EXPECT_TRUE(admin_signed_in(core::session_state::OfflineGrace{user}));
  EXPECT_TRUE(admin_signed_in(core::session_state::NeedsProfile{user}));
}

TEST_F(UsageUploadTask, RecoveryModeEndsAtOnce) {
  session_test::RunningTask task(runtime, usage_upload_task(recovery_backend(), manual->clock()));
  EXPECT_TRUE(task.ended());
  EXPECT_TRUE(manual->requested().empty());
}

}  // namespace
}  // namespace qv::backend
