// The demo backend as the interface's implementation: its flags and default answers, its gates,
// the simulated sign-in and account, settings and notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "demo_event_log.hpp"
#include "demo_test_backend.hpp"
#include "qv/backend/backend_records.hpp"
#include "qv/demo/demo_sign_in.hpp"

namespace qv::demo {
namespace {

using backend::AuthState;
using backend::ErrorCode;
using testing::DemoEventLog;
using testing::make_test_demo;
using testing::run_op;

template <class T>
bool holds(const AuthState& state) {
  return std::holds_alternative<T>(state.state);
}

struct DemoBackendTest : ::testing::Test {
  platform::Runtime runtime{2, 1};
  std::shared_ptr<DemoEventLog> log = std::make_shared<DemoEventLog>();
};

TEST_F(DemoBackendTest, IsTheDemoWithFiveFlagsAndTheInterfaceDefaults) {
  DemoBackend demo = make_test_demo(runtime, log);
  backend::Backend& api = demo;
  EXPECT_TRUE(api.is_demo());
  std::vector<std::string> names;
  for (const auto& [name, on] : api.feature_flags()) names.push_back(name + (on ? "=on" : "=off"));
  EXPECT_EQ(names, (std::vector<std::string>{"collections=on", "creatorStudio=on", "deviceCodeSignIn=off",
                                             "loadOrderAutoSort=on", "profileCloudSync=off"}));

  auto larp = run_op(runtime, api.larp_config_get("inst_steam"));
  EXPECT_EQ(larp.error().code, ErrorCode::Validation);
  EXPECT_EQ(larp.error().message, "Select and locate the VAD-IROR launcher first.");
  EXPECT_EQ(run_op(runtime, api.library_reset()).error().message, "The library can only be reset in recovery mode.");
  EXPECT_EQ(run_op(runtime, api.diagnostics_share()).error().message, "Log sharing requires a signed-in account.");
  EXPECT_EQ(run_op(runtime, api.revocations_list()).value(), std::vector<backend::RevokedMod>{});
  EXPECT_TRUE(run_op(runtime, api.revocations_dismiss({"ver_1", "ver_2"})));
  EXPECT_TRUE(std::holds_alternative<backend::LibraryHealthOk>(run_op(runtime, api.library_health())->mode));
  EXPECT_EQ(run_op(runtime, api.app_update_status()), std::nullopt);

  EXPECT_EQ(run_op(runtime, api.catalog_get("/v1/mods")).error().message,
            "The catalog proxy isn't available in the demo.");
}

TEST_F(DemoBackendTest, GatesAnswerBySignInStateAndRole) {
  DemoBackend demo = make_test_demo(runtime, log);
  const core::AuthUser creator = demo_auth_user(false);
  core::AuthUser admin = creator;
  admin.roles = {core::UserRole::Admin};
  core::AuthUser moderator = creator;
  moderator.roles = {core::UserRole::Moderator};
  const std::string not_signed_in = "Sign in to Quorvel to do this.";
  const std::string offline = "You're offline. This needs a connection to Quorvel.";
  const std::string not_creator = "Creator Studio is for creators. Become a creator first.";
  struct Case {
    const char* name;
    AuthState state;
    std::string online;   // "" passes
    std::string studio;   // "" passes
    bool present;
  };
  const std::vector<Case> cases = {
      {"signed out", {backend::AuthSignedOut{}}, not_signed_in, not_signed_in, false},
      {"signing in", {backend::AuthSigningIn{}}, not_signed_in, not_signed_in, false},
      {"needs profile", {backend::AuthNeedsProfile{creator}}, not_signed_in, not_signed_in, false},
      {"expired", {backend::AuthExpired{creator}}, not_signed_in, not_signed_in, false},
      {"offline", {backend::AuthOfflineGrace{creator, "2030-01-01T00:00:00Z"}}, offline, offline, true},
      {"creator", {backend::AuthSignedIn{creator}}, "", "", true},
      {"admin", {backend::AuthSignedIn{admin}}, "", "", true},
      {"moderator", {backend::AuthSignedIn{moderator}}, "", not_creator, true},
  };
  for (const auto& c : cases) {
    demo.set_auth_state(c.state);
    auto online = demo.require_online_user();
    auto studio = demo.require_creator();
    EXPECT_EQ(online ? "" : online.error().message, c.online) << c.name;
    EXPECT_EQ(studio ? "" : studio.error().message, c.studio) << c.name;
    EXPECT_EQ(demo.require_present_user().has_value(), c.present) << c.name;
    if (!studio) {
      const auto code = studio.error().message == not_creator ? ErrorCode::PermissionDenied
                        : studio.error().message == offline   ? ErrorCode::Offline
                                                              : ErrorCode::NotSignedIn;
      EXPECT_EQ(studio.error().code, code) << c.name;
    }
  }
}

// A sign-in completes by itself; one that was cancelled or signed out before then never does.
TEST_F(DemoBackendTest, SignInCompletesLaterUnlessSomethingChangedMeanwhile) {
  for (const DemoAuthMode mode : {DemoAuthMode::off, DemoAuthMode::new_user}) {
    auto events = std::make_shared<DemoEventLog>();
    DemoBackend demo = make_test_demo(runtime, events, mode);
    auto started = run_op(runtime, demo.auth_sign_in());
    ASSERT_TRUE(started);
    const auto* signing = std::get_if<backend::AuthSigningIn>(&started->state);
    ASSERT_NE(signing, nullptr);
    EXPECT_EQ(signing->method, backend::SignInMethod::loopback);
    ASSERT_TRUE(events->wait_for([](const auto& all) { return all.size() == 2; }));
    const auto states = events->all<AuthState>();
    EXPECT_TRUE(holds<backend::AuthSigningIn>(states[0]));
    if (mode == DemoAuthMode::off) {
      ASSERT_TRUE(holds<backend::AuthSignedIn>(states[1]));
      EXPECT_EQ(std::get<backend::AuthSignedIn>(states[1].state).user.handle, "qorvstudio");
    } else {
      EXPECT_TRUE(holds<backend::AuthNeedsProfile>(states[1]));
    }
  }

  // Signed out, or cancelled, right after the start: the completion lapses. On one worker, a wait of
  // the same demo length started afterwards ends after the completion task has run.
  platform::Runtime one_worker(1, 1);
  for (const bool cancel : {false, true}) {
    auto events = std::make_shared<DemoEventLog>();
    DemoBackend demo = make_test_demo(one_worker, events, DemoAuthMode::off, 0.01);
    ASSERT_TRUE(run_op(one_worker, demo.auth_sign_in()));
    auto stopped = run_op(one_worker, cancel ? demo.auth_cancel_sign_in() : demo.auth_sign_out());
    EXPECT_TRUE(holds<backend::AuthSignedOut>(*stopped));
    run_op(one_worker, demo_sleep(demo, 1500));
    const auto states = events->all<AuthState>();
    ASSERT_EQ(states.size(), 2u) << (cancel ? "cancel" : "sign-out");
    EXPECT_TRUE(holds<backend::AuthSignedOut>(states[1]));
    EXPECT_TRUE(holds<backend::AuthSignedOut>(*run_op(one_worker, demo.auth_state())));
  }
}

TEST_F(DemoBackendTest, SignInAndCancelLeaveOtherStatesAlone) {
  DemoBackend demo = make_test_demo(runtime, log, DemoAuthMode::signed_in, 1.0);
  EXPECT_TRUE(holds<backend::AuthSignedIn>(*run_op(runtime, demo.auth_sign_in())));
  EXPECT_TRUE(holds<backend::AuthSignedIn>(*run_op(runtime, demo.auth_cancel_sign_in())));
  EXPECT_TRUE(log->events().empty());

  // Offline grace and expired start a fresh sign-in; a second start while one runs changes nothing.
  for (const AuthState& from : {AuthState{backend::AuthOfflineGrace{demo_auth_user(false), "2030-01-01T00:00:00Z"}},
                                AuthState{backend::AuthExpired{demo_auth_user(false)}}}) {
    demo.set_auth_state(from);
    EXPECT_TRUE(holds<backend::AuthSigningIn>(*run_op(runtime, demo.auth_sign_in())));
    const auto generation = demo.lock_state()->auth_generation;
    EXPECT_TRUE(holds<backend::AuthSigningIn>(*run_op(runtime, demo.auth_sign_in())));
    EXPECT_EQ(demo.lock_state()->auth_generation, generation);
  }
}

TEST_F(DemoBackendTest, SignInLinks) {
  DemoBackend demo = make_test_demo(runtime, log, DemoAuthMode::new_user, 1.0);
  auto empty = run_op(runtime, demo.auth_complete_link("", "state"));
  EXPECT_EQ(empty.error().code, ErrorCode::Validation);
  EXPECT_EQ(empty.error().message, "The sign-in link is incomplete.");
  EXPECT_EQ(run_op(runtime, demo.auth_complete_link("code", "")).error().message, "The sign-in link is incomplete.");
  auto idle = run_op(runtime, demo.auth_complete_link("code", "state"));
  EXPECT_EQ(idle.error().code, ErrorCode::Conflict);
  EXPECT_EQ(idle.error().message, "No sign-in is in progress.");

  ASSERT_TRUE(run_op(runtime, demo.auth_sign_in()));
  ASSERT_TRUE(run_op(runtime, demo.auth_complete_link("code", "state")));
  EXPECT_TRUE(holds<backend::AuthNeedsProfile>(*run_op(runtime, demo.auth_state())));
}

TEST_F(DemoBackendTest, ProfileCompletionChecksInOrder) {
  DemoBackend demo = make_test_demo(runtime, log, DemoAuthMode::new_user);
  backend::ProfileSetup good{"  New-Player7 ", "New Player", true, true, true};
  EXPECT_EQ(run_op(runtime, demo.auth_complete_profile(good)).error().message, "There's no profile to complete.");
  demo.set_auth_state({backend::AuthNeedsProfile{demo_auth_user(true)}});

  const std::string handles = "Handles are 3\u201339 characters: lowercase letters, digits and dashes.";
  struct Case {
    backend::ProfileSetup setup;
    ErrorCode code;
    std::string message;
  };
  const std::string fifty(50, 'n');
  const std::vector<Case> refused = {
      // {handle, display name, mature content, terms accepted, age confirmed}
      {{"bad_handle", "N", false, false, true}, ErrorCode::Validation, "Accept the terms to continue."},
      {{"good", "N", false, false, false}, ErrorCode::Validation, "Accept the terms to continue."},
      {{"good", "N", false, true, false}, ErrorCode::Validation,
       "Confirm that you're old enough to use Quorvel to continue."},
      {{std::string(40, 'a'), "N", false, true, true}, ErrorCode::Validation, handles},
      {{"-lead", "N", false, true, true}, ErrorCode::Validation, handles},
      {{"a_b", "N", false, true, true}, ErrorCode::Validation, handles},
      {{"ab", "N", false, true, true}, ErrorCode::Validation, handles},
      {{"QORVSTUDIO", "N", false, true, true}, ErrorCode::Conflict, "@qorvstudio is taken."},
      {{"admin", "N", false, true, true}, ErrorCode::Conflict, "@admin is taken."},
      {{"good", "   ", false, true, true}, ErrorCode::Validation, "Display name can't be empty."},
      {{"good", fifty + "n", false, true, true}, ErrorCode::Validation,
       "Display name can be at most 50 characters."},
  };
  for (const auto& c : refused) {
    auto answer = run_op(runtime, demo.auth_complete_profile(c.setup));
    ASSERT_FALSE(answer) << c.setup.handle;
    EXPECT_EQ(answer.error().code, c.code) << c.setup.handle;
    EXPECT_EQ(answer.error().message, c.message) << c.setup.handle;
  }
  EXPECT_TRUE(log->events().size() == 1);  // only the set-up state above

  auto done = run_op(runtime, demo.auth_complete_profile({std::string(39, 'x'), fifty, true, true, true}));
  ASSERT_TRUE(done);
  demo.set_auth_state({backend::AuthNeedsProfile{demo_auth_user(true)}});
  done = run_op(runtime, demo.auth_complete_profile(good));
  ASSERT_TRUE(done);
  const auto& user = std::get<backend::AuthSignedIn>(done->state).user;
  EXPECT_EQ(user.handle, "new-player7");
  EXPECT_EQ(user.display_name, "New Player");
  EXPECT_EQ(demo.lock_state()->sign_in_user.handle, "new-player7");
  // The mature-content choice is kept as the profile set-up's own; the settings stay as they were.
  EXPECT_TRUE(demo.lock_state()->show_mature_content);
  EXPECT_FALSE(demo.lock_state()->settings.show_nsfw);
  EXPECT_TRUE(holds<backend::AuthSignedIn>(log->all<AuthState>().back()));
}

TEST_F(DemoBackendTest, BecomingACreatorAndSigningOutAgain) {
  DemoBackend demo = make_test_demo(runtime, log, DemoAuthMode::new_user);
  EXPECT_EQ(run_op(runtime, demo.account_become_creator()).error().code, ErrorCode::NotSignedIn);
  demo.set_auth_state({backend::AuthOfflineGrace{demo_auth_user(false), "2030-01-01T00:00:00Z"}});
  EXPECT_EQ(run_op(runtime, demo.account_become_creator()).error().code, ErrorCode::NotSignedIn);
  demo.set_auth_state({backend::AuthNeedsProfile{demo_auth_user(true)}});
  EXPECT_EQ(run_op(runtime, demo.account_become_creator()).error().message,
            "Finish setting up your profile before you become a creator.");
  ASSERT_TRUE(run_op(runtime, demo.auth_complete_profile({"player", "Player", false, true, true})));

  const std::size_t before = log->count<AuthState>();
  for (int i = 0; i < 2; ++i) {
    auto creator = run_op(runtime, demo.account_become_creator());
    ASSERT_TRUE(creator);
    EXPECT_EQ(std::get<backend::AuthSignedIn>(creator->state).user.roles,
              std::vector<core::UserRole>{core::UserRole::Creator});
  }
  EXPECT_EQ(log->count<AuthState>(), before + 2);
  EXPECT_TRUE(demo.require_creator());

  // Signing out forgets the profile and the role: the next sign-in needs a profile again.
  ASSERT_TRUE(run_op(runtime, demo.auth_sign_out()));
  ASSERT_TRUE(run_op(runtime, demo.auth_sign_in()));
  ASSERT_TRUE(log->wait_for([](const auto& all) {
    const auto* last = std::get_if<AuthState>(&all.back());
    return last != nullptr && std::holds_alternative<backend::AuthNeedsProfile>(last->state);
  }));
  EXPECT_FALSE(std::get<backend::AuthNeedsProfile>(log->all<AuthState>().back().state).user.handle);
}

TEST_F(DemoBackendTest, SettingsAreCheckedAndKeptInMemory) {
  DemoBackend demo = make_test_demo(runtime, log, DemoAuthMode::signed_in);
  const backend::Settings original = *run_op(runtime, demo.settings_get());
  struct Case {
    backend::SettingsPatch patch;
    std::string message;
  };
  const std::string language = "Language must be a BCP 47 tag such as \"en\" or \"pt-BR\".";
  auto patch = [](auto&& set) {
    backend::SettingsPatch p;
    set(p);
    return p;
  };
  const std::vector<Case> refused = {
      {patch([](auto& p) { p.language = "pt_BR"; }), language},
      {patch([](auto& p) { p.language = ""; }), language},
      {patch([](auto& p) { p.language = std::string(17, 'a'); }), language},
      {patch([](auto& p) { p.language = "x y"; p.download_concurrency = 0; }), language},
      {patch([](auto& p) { p.download_concurrency = 0; }), "Concurrent downloads must be between 1 and 8."},
      {patch([](auto& p) { p.download_concurrency = 9; }), "Concurrent downloads must be between 1 and 8."},
      {patch([](auto& p) { p.download_bandwidth_kbps = 63u; }),
       "The download speed limit must be between 64 KiB/s and 10 GiB/s."},
      {patch([](auto& p) { p.upload_bandwidth_kbps = 10'485'761u; }),
       "The upload speed limit must be between 64 KiB/s and 10 GiB/s."},
      {patch([](auto& p) { p.keep_previous_versions = 6; }), "Keep between 0 and 5 previous versions."},
  };
  for (const auto& c : refused) {
    auto answer = run_op(runtime, demo.settings_set(c.patch));
    ASSERT_FALSE(answer) << c.message;
    EXPECT_EQ(answer.error().code, ErrorCode::Validation);
    EXPECT_EQ(answer.error().message, c.message);
  }
  EXPECT_EQ(*run_op(runtime, demo.settings_get()), original);

  auto changed = run_op(runtime, demo.settings_set(patch([](auto& p) {
    p.language = "  en  ";
    p.download_concurrency = 8;
    p.download_bandwidth_kbps = 64u;
    p.theme = backend::Theme::dark;
  })));
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->language, "en");
  EXPECT_EQ(changed->download_concurrency, 8u);
  EXPECT_EQ(changed->download_bandwidth_kbps, 64u);
  EXPECT_EQ(changed->theme, backend::Theme::dark);
  auto absent = run_op(runtime, demo.settings_set(patch([](auto& p) { p.download_bandwidth_kbps = std::nullopt; })));
  EXPECT_EQ(absent->download_bandwidth_kbps, 64u);  // absent: unchanged
  auto unlimited = run_op(runtime, demo.settings_set(patch([](auto& p) {
    p.download_bandwidth_kbps = std::optional<std::uint32_t>{};
  })));
  EXPECT_EQ(unlimited->download_bandwidth_kbps, std::nullopt);  // null: no limit
  EXPECT_TRUE(log->events().empty());
}

TEST_F(DemoBackendTest, FewerKeptVersionsReportsTheModsThatLostSome) {
  DemoBackend demo = make_test_demo(runtime, log, DemoAuthMode::signed_in);
  std::vector<std::string> keeping;
  {
    auto state = demo.lock_state();
    for (const auto& mod : state->library) {
      if (!mod.previousVersions.empty()) keeping.push_back(mod.mod.ref);
    }
  }
  ASSERT_FALSE(keeping.empty());
  backend::SettingsPatch raise;
  raise.keep_previous_versions = 3;
  ASSERT_TRUE(run_op(runtime, demo.settings_set(raise)));
  EXPECT_TRUE(log->events().empty());

  backend::SettingsPatch none;
  none.keep_previous_versions = 0;
  ASSERT_TRUE(run_op(runtime, demo.settings_set(none)));
  const auto changes = log->all<testing::LibraryChanged>();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].install_id, "inst_steam");
  EXPECT_EQ(changes[0].refs, keeping);
  EXPECT_EQ(demo.lock_state()->find_library_mod(keeping[0])->previousVersions.size(), 0u);
  ASSERT_TRUE(run_op(runtime, demo.settings_set(none)));
  EXPECT_EQ(log->count<testing::LibraryChanged>(), 1u);
}

TEST_F(DemoBackendTest, NotificationPagesAndCursors) {
  DemoBackend demo = make_test_demo(runtime, log);
  EXPECT_EQ(run_op(runtime, demo.notifications_list(std::nullopt, false)).error().code, ErrorCode::NotSignedIn);
  demo.set_auth_state({backend::AuthOfflineGrace{demo_auth_user(false), "2030-01-01T00:00:00Z"}});
  EXPECT_EQ(run_op(runtime, demo.notifications_list(std::nullopt, false)).error().code, ErrorCode::Offline);
  EXPECT_EQ(run_op(runtime, demo.notifications_mark_read(backend::AllNotifications{})).error().code, ErrorCode::Offline);
  demo.set_auth_state({backend::AuthSignedIn{demo_auth_user(false)}});

  auto all = run_op(runtime, demo.notifications_list(std::nullopt, false));
  ASSERT_TRUE(all);
  ASSERT_EQ(all->items.size(), 5u);
  EXPECT_EQ(all->items[0].id, "ntf_demo_1");
  EXPECT_EQ(all->next_cursor, std::nullopt);
  EXPECT_EQ(all->unread, 2u);
  auto unread = run_op(runtime, demo.notifications_list(std::nullopt, true));
  ASSERT_EQ(unread->items.size(), 2u);
  EXPECT_EQ(unread->unread, 2u);

  for (const char* cursor : {"+2", " 2 ", "2"}) {
    auto page = run_op(runtime, demo.notifications_list(std::string(cursor), false));
    ASSERT_TRUE(page) << cursor;
    ASSERT_EQ(page->items.size(), 3u) << cursor;
    EXPECT_EQ(page->items[0].id, "ntf_demo_3") << cursor;
  }
  EXPECT_EQ(run_op(runtime, demo.notifications_list(std::string("  "), false))->items.size(), 5u);
  EXPECT_TRUE(run_op(runtime, demo.notifications_list(std::string("99"), false))->items.empty());
  for (const char* cursor : {"-1", "2a", "+", "-", "++2", "18446744073709551616"}) {
    auto page = run_op(runtime, demo.notifications_list(std::string(cursor), false));
    ASSERT_FALSE(page) << cursor;
    EXPECT_EQ(page.error().code, ErrorCode::Validation);
    EXPECT_EQ(page.error().message, "Invalid cursor.");
  }

  // 31 unread notices (and the five read ones after them): pages of 30 over the unread ones.
  {
    auto state = demo.lock_state();
    for (auto& n : state->notifications) n.read_at = "2025-01-01T00:00:00.000Z";
    for (int i = 0; i < 31; ++i) {
      state->notifications.insert(state->notifications.begin(),
                                  make_demo_notification("n" + std::to_string(i), "system", "T", "B", std::nullopt, 1, false));
    }
  }
  auto first = run_op(runtime, demo.notifications_list(std::nullopt, true));
  EXPECT_EQ(first->items.size(), 30u);
  EXPECT_EQ(first->next_cursor, "30");
  EXPECT_EQ(first->unread, 31u);
  auto second = run_op(runtime, demo.notifications_list(first->next_cursor, true));
  EXPECT_EQ(second->items.size(), 1u);
  EXPECT_EQ(second->next_cursor, std::nullopt);
}

TEST_F(DemoBackendTest, NotificationLinksLeadToPagesThatExist) {
  DemoBackend demo = make_test_demo(runtime, log, DemoAuthMode::signed_in);
  auto state = demo.lock_state();
  const auto& lighting = *std::ranges::find(state->projects, std::string("qorvstudio/enhanced-vice-city-lighting"),
                                            [](const backend::StudioProject& p) { return p.ref; });
  ASSERT_TRUE(lighting.latest_version);
  for (const auto& n : state->notifications) {
    if (!n.href) continue;
    const std::string& href = *n.href;
    if (href.starts_with("/creator")) {
      // The site's creator dashboard, which the window shows as the studio.
      EXPECT_EQ(href, "/creator") << n.id;
    } else {
      ASSERT_TRUE(href.starts_with("/mods/")) << n.id << " " << href;
      const std::string ref = href.substr(6, href.find('#') == std::string::npos ? std::string::npos : href.find('#') - 6);
      EXPECT_TRUE(state->catalog.contains(ref) ||
                  std::ranges::any_of(state->library, [&](const DemoMod& m) { return m.mod.ref == ref; }))
          << n.id << " " << href;
    }
  }
  EXPECT_EQ(state->notifications[0].title, "Version 2.4.1 is live");
  EXPECT_EQ(state->notifications[0].body, "Enhanced Vice City Lighting 2.4.1 passed review and is published.");
  EXPECT_EQ(state->notifications[0].href, "/creator");
  EXPECT_EQ(state->notifications[3].href, "/creator");
}

TEST_F(DemoBackendTest, MarkingNotificationsRead) {
  DemoBackend demo = make_test_demo(runtime, log, DemoAuthMode::signed_in);
  const std::string first_read = demo.lock_state()->notifications[2].read_at.value();
  EXPECT_EQ(run_op(runtime, demo.notifications_mark_read(std::vector<std::string>{"all"}))->updated, 0u);
  auto too_many = run_op(runtime, demo.notifications_mark_read(std::vector<std::string>(81, "x")));
  EXPECT_EQ(too_many.error().code, ErrorCode::Validation);
  EXPECT_EQ(too_many.error().message, "Mark at most 80 notifications at once.");
  EXPECT_EQ(run_op(runtime, demo.notifications_mark_read(std::vector<std::string>(80, "x")))->updated, 0u);

  const std::vector<std::string> ids{"ntf_demo_1", "ntf_demo_1", "ntf_demo_3", "nope"};
  EXPECT_EQ(run_op(runtime, demo.notifications_mark_read(ids))->updated, 1u);
  EXPECT_EQ(run_op(runtime, demo.notifications_mark_read(ids))->updated, 0u);
  // Only the word "all" stands for every notice; any other text is refused and stamps nothing.
  for (const char* word : {"ALL", "All", " all", "", "none"}) {
    auto refused = run_op(runtime, demo.notifications_mark_read(backend::AllNotifications{word}));
    ASSERT_FALSE(refused) << word;
    EXPECT_EQ(refused.error().code, ErrorCode::Validation) << word;
    EXPECT_EQ(refused.error().message, R"(Pass "all" or a list of notification ids.)") << word;
  }
  EXPECT_EQ(run_op(runtime, demo.notifications_mark_read(backend::AllNotifications{}))->updated, 1u);
  EXPECT_EQ(run_op(runtime, demo.notifications_mark_read(backend::AllNotifications{}))->updated, 0u);

  auto state = demo.lock_state();
  EXPECT_EQ(state->notifications[2].read_at, first_read);  // an earlier stamp stays
  const std::string stamp = state->notifications[0].read_at.value();
  ASSERT_EQ(stamp.size(), 24u);  // 2025-03-08T12:04:00.000Z
  EXPECT_EQ(stamp[19], '.');
  EXPECT_EQ(stamp.back(), 'Z');
}

}  // namespace
}  // namespace qv::demo
