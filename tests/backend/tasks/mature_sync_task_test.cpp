// The mature-content sync over a real backend and a fake web API on 127.0.0.1: once per sign-in
// of a user, a pending switch-off sent first, the local switch following the account, and the
// page told only when the switch changed.
#include "session_task_fixture.hpp"

#include <gtest/gtest.h>

#include "qv/backend/tasks/mature_sync_task.hpp"
#include "qv/backend/settings/settings_store.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::backend {
namespace {

std::string me_body(std::optional<bool> show_nsfw) {
  const std::string profile =
      show_nsfw ? fmt::format(R"({{"handle":"ada","displayName":"Ada","showNsfw":{}}})", *show_nsfw) : "null";
  return fmt::format(R"({{"user":{{"id":"user_a","email":"a@example.com","emailVerified":true}},"profile":{}}})",
                     profile);
}

class MatureSyncTask : public session_test::SessionTaskFixture {
 protected:
  void SetUp() override {
    on("GET", "/v1/me", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(answer_mutex);
      // The sign-in state changes while this answer is on its way.
      if (state_meanwhile) services().auth->set_state(*state_meanwhile);
      res.set_content(me, "application/json");
    });
    on("PATCH", "/v1/me/settings", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(answer_mutex);
      res.status = patch_status;
      res.set_content(R"({"showNsfw":false})", "application/json");
    });
    start();
  }
  void sync() { platform::run_sync(runtime, run_mature_sync_task(backend)); }
  bool local_switch() { return backend->load_settings().value().show_nsfw; }
  void put_pending(std::string_view json_text) {
    ASSERT_TRUE(services().ports.repo->put_setting(std::string(kMatureOffPendingKey), json::parse(json_text).value()));
  }
  std::optional<json::JsonValue> pending() { return services().ports.repo->get_setting(std::string(kMatureOffPendingKey)).value(); }

  std::mutex answer_mutex;
  std::string me = me_body(true);
  int patch_status = 200;
  std::optional<core::SessionState> state_meanwhile;
};

TEST_F(MatureSyncTask, EachSignInOfAUserIsBroughtInLineOnce) {
  sync();  // signed out: nothing asked
  EXPECT_TRUE(seen.empty());

  sign_in("user_a");
  auto events = sink->auth_count();  // the sign-in's own
  sync();
  sync();
  EXPECT_EQ(requests("/v1/me").size(), 1u);
  EXPECT_TRUE(local_switch());
  EXPECT_EQ(sink->auth_count(), events + 1);  // the switch changed: the page reloads its settings

  // Signed out and in again: once more. Now the account agrees: no event.
  services().auth->set_state(core::session_state::SignedOut{});
  sync();
  sign_in("user_a");
  events = sink->auth_count();
  sync();
  EXPECT_EQ(requests("/v1/me").size(), 2u);
  EXPECT_EQ(sink->auth_count(), events);

  // Another user, whose account has no profile: the switch goes off.
  {
    std::lock_guard lock(answer_mutex);
    me = me_body(std::nullopt);
  }
  sign_in("user_b");
  events = sink->auth_count();
  sync();
  EXPECT_EQ(requests("/v1/me").size(), 3u);
  EXPECT_EQ(requests("/v1/me").back().authorization, "Bearer access-user_b");
  EXPECT_FALSE(local_switch());
  EXPECT_EQ(sink->auth_count(), events + 1);
}

TEST_F(MatureSyncTask, APendingSwitchOffIsSentFirstAndKeptUntilTheAccountTakesIt) {
  ASSERT_TRUE(backend->store_mature_setting(true).value());
  put_pending("true");
  sign_in("user_a");
  const auto events = sink->auth_count();
  {
    std::lock_guard lock(answer_mutex);
    patch_status = 503;
  }
  sync();
  ASSERT_EQ(requests("/v1/me/settings").size(), 1u);
  EXPECT_EQ(pending(), json::JsonValue(true));
  EXPECT_TRUE(local_switch());
  EXPECT_EQ(sink->auth_count(), events);

  // The next run for the same user tries again; now the account takes it.
  {
    std::lock_guard lock(answer_mutex);
    patch_status = 200;
  }
  sync();
  const auto patches = requests("/v1/me/settings");
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[1].body, R"({"showNsfw":false})");
  EXPECT_EQ(pending(), json::JsonValue(false));
  EXPECT_FALSE(local_switch());
  EXPECT_EQ(sink->auth_count(), events + 1);
  EXPECT_TRUE(requests("/v1/me").empty());
}

core::AuthUser user_named(const std::string& id) {
  core::AuthUser user;
  user.id = id;
  user.email = id + "@example.com";
  return user;
}

// The account's answer belongs to the user it was asked for: when another user signed in while
// it was on its way, it is not made that user's local switch. The same user, only gone offline
// or signed out meanwhile, still gets it.
TEST_F(MatureSyncTask, AnAnswerIsStoredUnlessAnotherUserSignedInMeanwhile) {
  struct Case {
    std::string name;
    core::SessionState meanwhile;
    bool stored;
  };
  const std::vector<Case> cases{
      {"another user signed in", core::session_state::SignedIn{user_named("user_b")}, false},
      {"another user offline", core::session_state::OfflineGrace{user_named("user_b"), {}}, false},
      {"same user offline", core::session_state::OfflineGrace{user_named("user_a"), {}}, true},
      {"signed out", core::session_state::SignedOut{}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(backend->store_mature_setting(true).has_value());
    (void)backend->mature_synced_user().exchange(std::nullopt);
    {
      std::lock_guard lock(answer_mutex);
      me = me_body(false);
      state_meanwhile = c.meanwhile;
    }
    sign_in("user_a");
    const auto asked = requests("/v1/me").size();
    sync();
    EXPECT_EQ(requests("/v1/me").size(), asked + 1);
    EXPECT_EQ(local_switch(), !c.stored);
  }
}

TEST_F(MatureSyncTask, OnlyTheJsonBooleanTrueIsPending) {
  for (std::string_view stored : {R"("true")", "1", "null"}) {
    put_pending(stored);
    sign_in("user_a");
    sync();
    services().auth->set_state(core::session_state::SignedOut{});
    sync();
  }
  EXPECT_TRUE(requests("/v1/me/settings").empty());
  EXPECT_EQ(requests("/v1/me").size(), 3u);
}

TEST_F(MatureSyncTask, RecoveryModeDoesNothing) {
  platform::run_sync(runtime, run_mature_sync_task(recovery_backend()));
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace qv::backend
