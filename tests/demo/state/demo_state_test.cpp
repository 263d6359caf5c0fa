// The demo backend's construction, its sign-in and guards, and the views the demo operations
// answer from: library records, load order, conflicts, deploy preview, automatic sort, plans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_loader.hpp"
#include "qv/demo/demo_sign_in.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::demo {
namespace {

// The symlink fallback warning, in the words of the platform the demo runs on.
#ifdef _WIN32
constexpr std::string_view kSymlinkFallback = "Windows doesn't let Quorvel create symlinks";
#else
constexpr std::string_view kSymlinkFallback = "The file system of the game or of the library folder doesn't allow symlinks";
#endif

using backend::ErrorCode;

class RecordingSink final : public backend::UiEventSink {
 public:
  void emit_library_changed(std::string_view, std::vector<std::string>) override {}
  void emit_game_state(const backend::GameState&) override {}
  void emit_auth_state(const backend::AuthState& state) override {
    std::lock_guard lock(mutex);
    auth.push_back(state);
  }
  void emit_downloads_changed(const std::vector<core_types::DownloadItem>&) override {}
  std::size_t auth_count() {
    std::lock_guard lock(mutex);
    return auth.size();
  }
  std::mutex mutex;
  std::vector<backend::AuthState> auth;
};

DemoBackend make_backend(DemoAuthMode mode = DemoAuthMode::off, double scale = 1.0,
                         std::shared_ptr<backend::UiEventSink> sink = nullptr) {
  auto catalog = build_demo_catalog(128, 34);
  EXPECT_TRUE(catalog) << catalog.error();
  return DemoBackend::from_catalog(std::move(*catalog), std::move(sink), "/tmp/demo", scale, mode);
}

// A small state: three mods A, B and C, one active install and one profile holding them.
DemoMod small_mod(std::string ref, std::uint32_t files_count, std::vector<std::string> files = {}) {
  DemoMod mod;
  mod.mod.ref = ref;
  mod.mod.name = "Mod " + ref;
  mod.set_version("1.0.0");
  mod.filesCount = files_count;
  mod.files = std::move(files);
  return mod;
}

DemoState small_state(std::vector<DemoMod> mods) {
  DemoState state;
  state.game_build = "1.0.120.0";
  DemoInstall install;
  install.id = "inst";
  install.active = true;
  install.deploy_method = core_types::DeployPreference::Hardlink;
  state.installs.push_back(install);
  DemoProfile profile{"p", "P", std::nullopt, "2025-01-01T00:00:00Z", "2025-01-01T00:00:00Z", {}};
  for (const auto& mod : mods) profile.entries.push_back({mod.mod.ref, {}, true, false});
  state.profiles.push_back(profile);
  state.active_profile_id = "p";
  state.library = std::move(mods);
  state.settings.keep_previous_versions = 1;
  return state;
}

std::vector<std::string> entry_refs(const DemoProfile& profile) {
  std::vector<std::string> refs;
  for (const auto& entry : profile.entries) refs.push_back(entry.ref);
  return refs;
}

TEST(DemoDownloadSeed, EntryWithIdDividesTheSizeFirstAndSkipsUnknownMods) {
  std::map<std::string, DemoMod> catalog;
  DemoMod mod;
  mod.mod.ref = "starfish-fx/hurricane-rain-fx";
  mod.mod.name = "Hurricane Rain FX";
  mod.mod.size_bytes = 1'000'050;
  catalog.emplace(mod.mod.ref, mod);

  auto entry = demo_entry_with_id(catalog, "starfish-fx/hurricane-rain-fx", 38, 4096, "2025-03-08T12:04:00Z");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->id, "dl_" + hash12("starfish-fx/hurricane-rain-fx"));
  EXPECT_EQ(entry->id.size(), 15u);
  EXPECT_EQ(entry->received_bytes, 380'000u);
  EXPECT_EQ(entry->speed_bps, 4096u);
  EXPECT_EQ(entry->state, core_types::DownloadState::Downloading);
  EXPECT_EQ(entry->name, "Hurricane Rain FX");
  EXPECT_EQ(entry->created_at, "2025-03-08T12:04:00Z");
  EXPECT_FALSE(demo_entry_with_id(catalog, "nobody/nothing", 38, 4096, "2025-03-08T12:04:00Z"));
}

TEST(DemoBackendNew, SeedsEveryRecord) {
  DemoBackend backend = make_backend();
  auto state = backend.lock_state();
  EXPECT_EQ(state->game_build, "1.0.120.0");
  EXPECT_EQ(state->library.size(), 128u);
  ASSERT_EQ(state->profiles.size(), 3u);
  EXPECT_EQ(state->active_profile_id, "prof_default");
  EXPECT_EQ(state->profiles[1].name, "Cinematic");
  for (const auto& profile : state->profiles) {
    ASSERT_EQ(profile.entries.size(), 128u);
    for (const auto& entry : profile.entries) EXPECT_EQ(entry.locked, entry.ref == "quorvel/quorvel-core");
  }
  EXPECT_TRUE(std::ranges::none_of(state->profiles[2].entries, &DemoProfileEntry::enabled));
  // Cinematic keeps visual mods and the core library only.
  const auto& cinematic = state->profiles[1].entries;
  EXPECT_TRUE(cinematic[0].enabled);  // quorvel-core, a library
  const auto traffic = std::ranges::find(cinematic, "qol-labs/realistic-traffic", &DemoProfileEntry::ref);
  EXPECT_FALSE(traffic->enabled);
  // Default entries carry the mod's option values.
  const auto& lighting = state->profiles[0].entries[11];
  EXPECT_EQ(lighting.options.at("preset"), backend::OptionValue(std::string("vivid")));

  ASSERT_EQ(state->downloads.size(), 5u);
  EXPECT_EQ(state->downloads[0].id, "dl_" + hash12("starfish-fx/hurricane-rain-fx"));
  EXPECT_EQ(state->downloads[0].received_bytes, 38 * (state->downloads[0].size_bytes / 100));
  EXPECT_EQ(state->downloads[0].received_bytes % (state->downloads[0].size_bytes / 100), 0u);
  EXPECT_TRUE(state->downloads[0].completion.has_value());
  EXPECT_EQ(state->downloads[3].id, "dl_" + hash12("qorvstudio/enhanced-vice-city-lighting#done"));
  EXPECT_EQ(state->downloads[3].received_bytes, state->downloads[3].size_bytes);
  EXPECT_EQ(state->downloads[3].state, core_types::DownloadState::Done);

  ASSERT_EQ(state->installs.size(), 1u);
  EXPECT_EQ(state->installs[0].root, "/tmp/demo/games/Steam/steamapps/common/Grand Theft Auto VI");
  EXPECT_EQ(state->installs[0].staging_root, "/tmp/demo/QuorvelData/inst_steam");
  EXPECT_EQ(state->detectable_installs[0].root, "/tmp/demo/games/Epic Games/GTAVI");
  EXPECT_EQ(state->notifications.size(), 5u);
  EXPECT_FALSE(state->notifications[0].read_at);
  EXPECT_TRUE(state->notifications[2].read_at);
  EXPECT_EQ(state->projects.size(), 5u);
  EXPECT_EQ(state->settings.download_concurrency, 3u);
  EXPECT_EQ(state->settings.keep_previous_versions, 1u);

  // The seeded state counts as deployed.
  auto preview = state->deploy_preview();
  ASSERT_TRUE(preview);
  EXPECT_TRUE(preview->up_to_date);
  EXPECT_EQ(preview->add + preview->replace + preview->remove, 0u);
  EXPECT_EQ(state->deployed.deploy_method, core_types::DeployPreference::Hardlink);
  EXPECT_FALSE(demo_deploy_needed(*state));
}

TEST(DemoBackendNew, CreateReadsTheEnvironment) {
  ::setenv("QUORVEL_DEMO_LIBRARY_SIZE", " 300 ", 1);
  ::setenv("QUORVEL_DEMO_AUTH", "newUser", 1);
  auto backend = DemoBackend::create(nullptr, "/tmp/demo", 1.0, backend::read_demo_auth_flag());
  ::unsetenv("QUORVEL_DEMO_LIBRARY_SIZE");
  ::unsetenv("QUORVEL_DEMO_AUTH");
  ASSERT_TRUE(backend);
  auto state = backend->lock_state();
  EXPECT_EQ(state->library.size(), 300u);
  EXPECT_EQ(std::ranges::count_if(state->profiles[0].entries, [](const auto& e) { return !e.enabled; }), 79);
  EXPECT_TRUE(state->new_player);
  EXPECT_FALSE(state->sign_in_user.handle);
  EXPECT_TRUE(std::holds_alternative<backend::AuthSignedOut>(state->auth.state));
}

TEST(DemoBackendNew, TwoConstructionsAreEqualButForRandomIds) {
  DemoBackend a = make_backend();
  DemoBackend b = make_backend();
  auto sa = a.lock_state();
  auto sb = b.lock_state();
  EXPECT_EQ(sa->library, sb->library);
  EXPECT_EQ(sa->catalog, sb->catalog);
  EXPECT_EQ(sa->profiles, sb->profiles);
  EXPECT_EQ(sa->downloads, sb->downloads);
  EXPECT_EQ(sa->deployed, sb->deployed);
  ASSERT_EQ(sa->projects.size(), sb->projects.size());
  for (std::size_t i = 0; i < sa->projects.size(); ++i) {
    EXPECT_EQ(sa->projects[i].id, sb->projects[i].id);
    EXPECT_EQ(sa->projects[i].versions.size(), sb->projects[i].versions.size());
  }
}

TEST(DemoBackendNew, SignInModesAndGuards) {
  DemoBackend signed_in = make_backend(DemoAuthMode::signed_in);
  auto user = signed_in.require_creator();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->handle, "qorvstudio");

  auto sink = std::make_shared<RecordingSink>();
  DemoBackend newcomer = make_backend(DemoAuthMode::new_user, 1.0, sink);
  EXPECT_EQ(newcomer.require_online_user().error().code, ErrorCode::NotSignedIn);
  EXPECT_EQ(newcomer.require_creator().error().message, "Sign in to Quorvel to do this.");
  newcomer.complete_sign_in();  // not signing in: nothing changes, nothing is emitted
  EXPECT_EQ(sink->auth_count(), 0u);
  EXPECT_EQ(newcomer.lock_state()->auth_generation, 0u);
  newcomer.set_auth_state({backend::AuthSigningIn{}});
  newcomer.complete_sign_in();
  EXPECT_EQ(sink->auth_count(), 2u);
  EXPECT_TRUE(std::holds_alternative<backend::AuthNeedsProfile>(newcomer.lock_state()->auth.state));
  EXPECT_EQ(newcomer.lock_state()->auth_generation, 2u);

  core::AuthUser tester = demo_auth_user(false);
  tester.roles = {core::UserRole::Moderator};
  newcomer.set_auth_state({backend::AuthSignedIn{tester}});
  EXPECT_EQ(newcomer.require_creator().error().code, ErrorCode::PermissionDenied);
  tester.roles = {core::UserRole::Admin};
  newcomer.set_auth_state({backend::AuthSignedIn{tester}});
  EXPECT_TRUE(newcomer.require_creator());
  newcomer.set_auth_state({backend::AuthOfflineGrace{tester, "2025-01-01T00:00:00Z"}});
  EXPECT_EQ(newcomer.require_online_user().error().code, ErrorCode::Offline);
  newcomer.set_auth_state({backend::AuthExpired{tester}});
  EXPECT_EQ(newcomer.require_online_user().error().code, ErrorCode::NotSignedIn);
  EXPECT_EQ(sink->auth_count(), 6u);
}

TEST(DemoBackendNew, SignInCompletesAfterItsScaledDelay) {
  platform::Runtime runtime(2, 1);
  auto start_sign_in = [](DemoBackend& backend) {
    backend.set_auth_state({backend::AuthSigningIn{}});
    return backend.lock_state()->auth_generation;
  };
  auto signed_in = [](DemoBackend& backend) {
    return std::holds_alternative<backend::AuthSignedIn>(backend.lock_state()->auth.state);
  };

  // Scale 0.5: 750 ms.
  DemoBackend half = make_backend(DemoAuthMode::off, 0.5);
  const auto started = std::chrono::steady_clock::now();
  platform::run_sync(runtime, demo_sign_in_completion(half, start_sign_in(half)));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(750));
  EXPECT_TRUE(signed_in(half));

  // Scale 0.0001: the 1 ms floor.
  DemoBackend fast = make_backend(DemoAuthMode::off, 0.0001);
  EXPECT_EQ(scaled_demo_delay(fast, 1500), std::chrono::milliseconds(1));
  EXPECT_EQ(scaled_demo_delay(make_backend(DemoAuthMode::off, std::nan("")), 10), std::chrono::milliseconds(1));
  platform::run_sync(runtime, demo_sign_in_completion(fast, start_sign_in(fast)));
  EXPECT_TRUE(signed_in(fast));

  // Cancelled before the completion: it stays cancelled.
  DemoBackend cancelled = make_backend(DemoAuthMode::off, 0.0001);
  const std::uint64_t generation = start_sign_in(cancelled);
  cancelled.set_auth_state({backend::AuthSignedOut{}});
  platform::run_sync(runtime, demo_sign_in_completion(cancelled, generation));
  EXPECT_TRUE(std::holds_alternative<backend::AuthSignedOut>(cancelled.lock_state()->auth.state));
}

TEST(DemoBackendNew, AHolderThatThrowsLeavesTheLockUsable) {
  DemoBackend backend = make_backend();
  try {
    auto state = backend.lock_state();
    state->game_running = true;
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(backend.lock_state()->game_running);
}

TEST(DemoLibraryViews, RecordsFollowTheActiveProfile) {
  DemoState state = small_state({small_mod("a/a", 1), small_mod("b/b", 1), small_mod("c/c", 1)});
  state.profiles[0].entries.erase(state.profiles[0].entries.begin());  // "a/a" has no entry
  const auto a = state.library_mod(state.library[0]);
  EXPECT_FALSE(a.enabled);
  EXPECT_EQ(a.load_order, 0u);
  EXPECT_EQ(state.library_mod(state.library[2]).load_order, 2u);

  DemoMod& b = state.library[1];
  b.policy = backend::UpdatePolicy::Auto;
  b.mod.pinned = true;
  EXPECT_EQ(state.library_mod(b).update_policy, backend::UpdatePolicy::Never);
  b.mod.pinned = false;
  EXPECT_EQ(state.library_mod(b).update_policy, backend::UpdatePolicy::Auto);

  // Roll back, then keep-previous-versions trimming.
  b.previousVersions = {"1.2.0", "1.1.0"};
  b.mod.size_bytes = 10;
  EXPECT_EQ(state.library_mod(b).rollback_to, "1.2.0");
  ASSERT_TRUE(state.rollback_to_previous("b/b"));
  EXPECT_EQ(b.mod.version, "1.2.0");
  EXPECT_EQ(b.mod.version_id, demo_version_id("b/b", "1.2.0"));
  EXPECT_EQ(b.previousVersions, (std::vector<std::string>{"1.1.0"}));
  EXPECT_EQ(b.mod.update_available, "1.0.0");
  EXPECT_TRUE(b.mod.pinned);
  EXPECT_EQ(b.pendingUpdate->size_bytes, 2u);
  EXPECT_TRUE(std::holds_alternative<backend::Pinned>(state.install_status("b/b")));
  EXPECT_TRUE(std::holds_alternative<backend::NotInstalled>(state.install_status("x/x")));
  EXPECT_EQ(state.rollback_to_previous("x/x").error().message, "x/x isn't installed.");
  EXPECT_EQ(state.rollback_to_previous("a/a").error().code, ErrorCode::Conflict);

  ASSERT_TRUE(state.apply_mod_update("b/b", "1.1.0"));
  EXPECT_EQ(b.mod.version, "1.1.0");
  EXPECT_EQ(b.previousVersions, (std::vector<std::string>{"1.2.0"}));  // 1.1.0 is not listed twice
  EXPECT_FALSE(b.mod.update_available);
  state.settings.keep_previous_versions = 0;
  EXPECT_EQ(state.apply_keep_previous_versions(), (std::vector<std::string>{"b/b"}));
  EXPECT_TRUE(b.previousVersions.empty());
}

TEST(DemoStateDeathTest, AMissingActiveProfileStopsTheProgramWithItsError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DemoState state = small_state({small_mod("a/a", 1)});
  state.active_profile_id = "gone";
  EXPECT_EXIT((void)std::as_const(state).active_profile(), ::testing::ExitedWithCode(101),
              "active profile: AppError \\{ code: NotFound, message: \"Profile not found\\.\", details: None \\}");
  // What a deploy would leave in the game folder has no answer without the active profile either.
  EXPECT_EXIT((void)state.snapshot_active_profile(), ::testing::ExitedWithCode(101), "active profile: AppError");
}

TEST(DemoLibraryViews, InstalledModsJoinTheProfileAtTheEnd) {
  DemoState state = small_state({small_mod("a/a", 1), small_mod("b/b", 1)});
  // A plan installs a mod, then the mod it needs (which needs another in its turn).
  DemoMod lights = small_mod("d/lights", 1);
  lights.dependencies = {{"d/lamps", "^1.0.0", backend::DependencyRelation::Required}};
  DemoMod lamps = small_mod("d/lamps", 1);
  lamps.dependencies = {{"d/wiring", "*", backend::DependencyRelation::Required}};
  state.install_library_mod(std::move(lights));
  state.install_library_mod(std::move(lamps));
  state.install_library_mod(small_mod("d/wiring", 1));
  std::vector<std::string> order;
  for (const auto& e : state.profiles[0].entries) order.push_back(e.ref);
  // In the order of their installs, whatever requires them.
  EXPECT_EQ(order, (std::vector<std::string>{"a/a", "b/b", "d/lights", "d/lamps", "d/wiring"}));
}

TEST(DemoLibraryViews, DependenciesProfilesAndInstalls) {
  DemoState state = small_state({small_mod("a/a", 1), small_mod("b/b", 1)});
  state.library[0].dependencies = {{"loader:script-hook", "*", backend::DependencyRelation::Required},
                                   {"b/b", "^1.0.0", backend::DependencyRelation::Required},
                                   {"owner/some-mod", "*", backend::DependencyRelation::Incompatible}};
  state.profiles[0].entries[1].enabled = false;
  const auto deps = state.mod_dependencies(state.library[0]);
  ASSERT_EQ(deps.size(), 3u);
  EXPECT_EQ(deps[0].name, "Script Hook (loader)");
  EXPECT_EQ(deps[0].installed_version, "1.0.4");
  EXPECT_TRUE(deps[0].satisfied);
  EXPECT_FALSE(deps[1].satisfied);  // installed and matching, but disabled
  EXPECT_EQ(deps[1].installed_version, "1.0.0");
  EXPECT_EQ(deps[2].name, "Some Mod");
  EXPECT_TRUE(deps[2].satisfied);
  EXPECT_TRUE(state.mod_profile_refs("b/b").empty());
  EXPECT_EQ(state.mod_profile_refs("a/a").size(), 1u);

  // A new ref joins every profile, enabled only in the active one; a known ref is replaced.
  state.profiles.push_back({"q", "Q", std::nullopt, "", "", {}});
  state.install_library_mod(small_mod("c/c", 1));
  EXPECT_TRUE(state.profiles[0].entries.back().enabled);
  EXPECT_FALSE(state.profiles[1].entries.back().enabled);
  DemoMod replacement = small_mod("a/a", 9);
  state.install_library_mod(std::move(replacement));
  EXPECT_EQ(state.library[0].filesCount, 9u);
  EXPECT_EQ(state.profiles[0].entries.size(), 3u);
  state.install_library_mod_disabled(small_mod("d/d", 1));
  EXPECT_FALSE(state.profiles[0].entries.back().enabled);

  EXPECT_EQ(state.list_game_installs()[0].running, false);
  state.game_running = true;
  EXPECT_EQ(state.list_game_installs()[0].running, true);
  // The launch method is named from the demo loader's own methods by the saved setup's choice,
  // whatever the install record holds; a choice the loader lacks names none.
  state.installs[0].launch_method = "stale";
  EXPECT_EQ(state.list_game_installs()[0].launch_method, std::nullopt);
  state.launch_setups["inst"] = DemoLaunchSetup{std::string(kDemoLoaderId), std::nullopt, {}};
  EXPECT_EQ(state.list_game_installs()[0].launch_method, "Demo Loader");
  state.launch_setups["inst"].method = "nobody/none";
  EXPECT_EQ(state.list_game_installs()[0].launch_method, std::nullopt);
  EXPECT_EQ(state.profile_summary(state.profiles[0]).enabled_count, 2u);

  EXPECT_TRUE(path_is_within("C:/Games/GTA", R"(c:\games\gta\)"));
  EXPECT_TRUE(path_is_within(R"(C:\Games\GTA)", R"(C:\Games\GTA\staging)"));
  EXPECT_TRUE(path_is_within(R"(C:\Games\GTA\staging)", R"(C:\Games\GTA)"));
  EXPECT_FALSE(path_is_within(R"(C:\Games\GTA)", R"(C:\Games\GTA2)"));
}

TEST(DemoLibraryViews, LocalModRecord) {
  DemoBackend backend = make_backend();
  // Only the library counts when a local reference is picked; the search takes the lock itself.
  EXPECT_EQ(DemoState::free_local_ref(backend, "my-mod"), "local/my-mod");
  {
    auto locked = backend.lock_state();
    locked->library.push_back(small_mod("local/my-mod", 1));
    locked->library.push_back(small_mod("local/my-mod-2", 1));
    locked->catalog.emplace("local/my-mod-3", small_mod("local/my-mod-3", 1));
  }
  EXPECT_EQ(DemoState::free_local_ref(backend, "my-mod"), "local/my-mod-3");

  const DemoMod local =
      DemoState::add_local_mod(backend, "local/a/b", "A B", "2.0.0", backend::ModKind::Script, 10, 0);
  EXPECT_EQ(local.files, (std::vector<std::string>{"mods:/local_a_b/"}));
  EXPECT_EQ(local.filesCount, 1u);
  EXPECT_TRUE(local.mod.has_code);
  EXPECT_EQ(local.mod.source, backend::ModSource::Local);
  EXPECT_EQ(local.mod.version_id, demo_version_id("local/a/b", "2.0.0"));
  EXPECT_EQ(local.changelog.size(), 1u);
}

TEST(DemoLoadOrder, ConflictsRowsAndIssues) {
  DemoState state = small_state({small_mod("a/a", 1, {"mods:/lighting/sun.ytd", "mods:/x"}),
                                 small_mod("x/x", 1), small_mod("b/b", 1, {"mods:/lighting/sun.ytd", "mods:/x"}),
                                 small_mod("c/c", 1, {"mods:/lighting/sun.ytd"})});
  state.library.erase(state.library.begin() + 1);  // "x/x" has an entry but no library mod
  auto conflicts = state.profile_file_map(state.profiles[0]);
  ASSERT_EQ(conflicts.size(), 2u);
  EXPECT_EQ(conflicts[0].target, "mods:/lighting/sun.ytd");
  EXPECT_EQ(conflicts[0].winner, "c/c");
  EXPECT_EQ(conflicts[0].losers, (std::vector<std::string>{"a/a", "b/b"}));
  auto view = state.load_order_view(std::nullopt);
  ASSERT_TRUE(view);
  ASSERT_EQ(view->entries.size(), 3u);
  EXPECT_EQ(view->entries[0].position, 1u);
  EXPECT_EQ(view->entries[1].position, 3u);
  EXPECT_EQ(view->entries[0].conflicts_lost, 2u);
  EXPECT_EQ(view->entries[1].conflicts_won, 1u);
  EXPECT_EQ(view->entries[1].conflicts_lost, 1u);
  EXPECT_EQ(view->entries[2].conflicts_won, 1u);
  EXPECT_EQ(state.load_order_view("nope").error().message, "Profile not found.");
  state.profiles[0].entries[3].enabled = false;  // a disabled provider takes part in nothing
  EXPECT_EQ(state.profile_file_map(state.profiles[0])[0].winner, "b/b");

  // Dependency issues.
  DemoState deps = small_state({small_mod("a/a", 1), small_mod("b/b", 1)});
  auto& a = deps.library[0];
  a.dependencies = {{"b/b", "*", backend::DependencyRelation::Required},
                    {"loader:script-hook", "*", backend::DependencyRelation::Required},
                    {"z/missing", "*", backend::DependencyRelation::Required},
                    {"o/opt", "*", backend::DependencyRelation::Optional}};
  const auto issues_of = [&deps] { return deps.load_order_view(deps.profiles[0].id).value().issues; };
  auto issues = issues_of();
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].message, "Mod a/a loads before its dependency Mod b/b. Auto-sort fixes this.");
  EXPECT_EQ(issues[0].severity, core_types::IssueSeverity::Warning);
  EXPECT_EQ(issues[0].refs[1], "b/b");
  EXPECT_EQ(issues[1].message, "Mod a/a needs z/missing, which isn't installed.");
  deps.profiles[0].entries[1].enabled = false;
  EXPECT_EQ(issues_of()[0].message, "Mod a/a needs Mod b/b, which is disabled.");
  deps.profiles[0].entries[1].enabled = true;
  a.dependencies = {{"b/b", "*", backend::DependencyRelation::Incompatible}};
  ASSERT_EQ(issues_of().size(), 1u);
  EXPECT_EQ(issues_of()[0].message, "Mod a/a doesn't work together with Mod b/b.");
  deps.profiles[0].entries[0].enabled = false;
  EXPECT_TRUE(issues_of().empty());
}

// A demo backend over a generated library of `size` mods.
DemoBackend large_backend(std::uint32_t size) {
  auto catalog = build_demo_catalog(size, demo_disabled_target(size));
  EXPECT_TRUE(catalog) << catalog.error();
  return DemoBackend::from_catalog(std::move(*catalog), nullptr, "/tmp/demo", 1.0, DemoAuthMode::off);
}

// The conflicts and the rows' won/lost counts of a large generated library (thousands of shared
// files, a reference listed twice, disabled entries, an entry without a library mod) agree with a
// plain map over every provider of every file.

TEST(DemoLoadOrder, ALargeLibraryAgreesWithAPlainMapOfProviders) {
  DemoBackend backend = large_backend(2000);
  auto locked = backend.lock_state();
  DemoState& state = *locked;
  DemoProfile& profile = state.active_profile();
  ASSERT_GT(profile.entries.size(), 1000u);
  profile.entries.push_back(profile.entries[5]);         // listed again, last in the order
  profile.entries.push_back({"gone/gone", {}, true, false});  // no library mod

  std::map<std::string, std::vector<std::string>> providers;
  for (const auto& entry : profile.entries) {
    const DemoMod* mod = state.find_library_mod(entry.ref);
    if (!entry.enabled || mod == nullptr) continue;
    for (const auto& file : mod->files) providers[file].push_back(entry.ref);
  }
  std::map<std::string, std::uint32_t> won;
  std::map<std::string, std::uint32_t> lost;
  std::vector<backend::FileConflict> expected;
  for (auto& [file, refs] : providers) {
    if (refs.size() < 2) continue;
    backend::FileConflict conflict;
    conflict.target = file;
    conflict.winner = refs.back();
    conflict.losers.assign(refs.begin(), refs.end() - 1);
    ++won[conflict.winner];
    for (const auto& loser : conflict.losers) ++lost[loser];
    expected.push_back(std::move(conflict));
  }
  ASSERT_GT(expected.size(), 100u);

  auto preview = state.deploy_preview();
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->conflicts.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(preview->conflicts[k].target, expected[k].target);
    EXPECT_EQ(preview->conflicts[k].winner, expected[k].winner) << expected[k].target;
    EXPECT_EQ(preview->conflicts[k].losers, expected[k].losers) << expected[k].target;
  }
  auto view = state.load_order_view(std::nullopt);
  ASSERT_TRUE(view);
  ASSERT_EQ(view->entries.size(), profile.entries.size() - 1);
  for (const auto& row : view->entries) {
    EXPECT_EQ(row.conflicts_won, won[row.ref]) << row.ref;
    EXPECT_EQ(row.conflicts_lost, lost[row.ref]) << row.ref;
  }
}

// The deploy preview of a large generated library, after changes of every kind the counts react
// to, agrees with the preview's algorithm written out plainly (ordered maps, linear library
// look-ups): entries moved, disabled, dropped from the profile, listed twice, given other options
// or versions, uninstalled, not deployed yet, and deployed entries the library no longer has.
struct PlainPreview {
  std::uint64_t add = 0;
  std::uint64_t replace = 0;
  std::uint64_t remove = 0;
  std::vector<backend::FileConflict> conflicts;
  std::vector<std::pair<core_types::IssueSeverity, std::string>> issues;
};

PlainPreview plain_preview(const DemoState& state) {
  PlainPreview out;
  const DeployedSnapshot now = state.snapshot_active_profile();
  const DeployedSnapshot& last = state.deployed;
  const bool same_method = last.entries.empty() || last.deploy_method == now.deploy_method;
  auto weight = [&](const std::string& ref) -> std::uint64_t {
    const DemoMod* mod = state.find_library_mod(ref);
    return mod == nullptr ? 1 : mod->filesCount;
  };
  std::map<std::string, const DeployedEntry*> last_by_ref;
  for (const auto& entry : last.entries) last_by_ref[entry.ref] = &entry;
  std::set<std::string> now_refs;
  for (const auto& entry : now.entries) {
    now_refs.insert(entry.ref);
    auto found = last_by_ref.find(entry.ref);
    if (found == last_by_ref.end()) {
      out.add += weight(entry.ref);
    } else if (found->second->version != entry.version || found->second->options != entry.options || !same_method) {
      out.replace += weight(entry.ref);
    }
  }
  for (const auto& entry : last.entries) {
    if (!now_refs.contains(entry.ref)) out.remove += weight(entry.ref);
  }
  const DemoProfile& profile = state.active_profile();
  std::map<std::string, std::vector<std::string>> providers;
  for (const auto& entry : profile.entries) {
    const DemoMod* mod = state.find_library_mod(entry.ref);
    if (!entry.enabled || mod == nullptr) continue;
    for (const auto& file : mod->files) providers[file].push_back(entry.ref);
  }
  for (auto& [file, refs] : providers) {
    if (refs.size() < 2) continue;
    out.conflicts.push_back({file, refs.back(), std::vector<std::string>(refs.begin(), refs.end() - 1)});
  }
  std::map<std::string, std::vector<std::string>> deployed_providers;
  for (const auto& entry : last.entries) {
    const DemoMod* mod = state.find_library_mod(entry.ref);
    if (mod == nullptr) continue;
    for (const auto& file : mod->files) deployed_providers[file].push_back(entry.ref);
  }
  std::map<std::string, std::string> deployed_winner;
  for (auto& [file, refs] : deployed_providers) {
    if (refs.size() >= 2) deployed_winner[file] = refs.back();
  }
  for (const auto& conflict : out.conflicts) {
    auto found = deployed_winner.find(conflict.target);
    if (found != deployed_winner.end() && found->second != conflict.winner && last_by_ref.contains(conflict.winner)) {
      ++out.replace;
    }
  }
  if (state.game_running) out.issues.emplace_back(core_types::IssueSeverity::Error, "GTA VI is running. Close the game to deploy.");
  if (now.deploy_method == core_types::DeployPreference::Symlink && !now.entries.empty()) {
    out.issues.emplace_back(core_types::IssueSeverity::Warning, "symlink");
  }
  for (const auto& entry : now.entries) {
    const DemoMod* mod = state.find_library_mod(entry.ref);
    if (mod->mod.compat == CompatStatus::NeedsUpdate && mod->pendingUpdate) {
      out.issues.emplace_back(core_types::IssueSeverity::Warning,
                              mod->mod.name + " needs an update for game build " + state.game_build + ".");
    } else if (mod->mod.compat == CompatStatus::Incompatible) {
      out.issues.emplace_back(core_types::IssueSeverity::Warning,
                              mod->mod.name + " is incompatible with game build " + state.game_build + ".");
    }
  }
  const auto view = state.load_order_view(profile.id).value();
  for (const auto& issue : view.issues) {
    if (issue.severity == core_types::IssueSeverity::Error) out.issues.emplace_back(core_types::IssueSeverity::Error, issue.message);
  }
  return out;
}

void expect_plain_preview(const DemoState& state, const std::string& step) {
  SCOPED_TRACE(step);
  const PlainPreview expected = plain_preview(state);
  auto preview = state.deploy_preview();
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->add, expected.add);
  EXPECT_EQ(preview->replace, expected.replace);
  EXPECT_EQ(preview->remove, expected.remove);
  EXPECT_EQ(preview->up_to_date, expected.add + expected.replace + expected.remove == 0);
  ASSERT_EQ(preview->conflicts.size(), expected.conflicts.size());
  for (std::size_t k = 0; k < expected.conflicts.size(); ++k) {
    EXPECT_EQ(preview->conflicts[k].target, expected.conflicts[k].target);
    EXPECT_EQ(preview->conflicts[k].winner, expected.conflicts[k].winner) << expected.conflicts[k].target;
    EXPECT_EQ(preview->conflicts[k].losers, expected.conflicts[k].losers) << expected.conflicts[k].target;
  }
  ASSERT_EQ(preview->issues.size(), expected.issues.size());
  for (std::size_t k = 0; k < expected.issues.size(); ++k) {
    EXPECT_EQ(preview->issues[k].severity, expected.issues[k].first) << k;
    if (expected.issues[k].second == "symlink") {
      EXPECT_TRUE(preview->issues[k].message.starts_with(kSymlinkFallback));
    } else {
      EXPECT_EQ(preview->issues[k].message, expected.issues[k].second);
    }
  }
}

TEST(DemoDeployPreview, ALargeLibraryAgreesWithThePlainAlgorithm) {
  DemoBackend backend = large_backend(5000);
  auto locked = backend.lock_state();
  DemoState& state = *locked;
  DemoProfile& profile = state.active_profile();
  ASSERT_EQ(profile.entries.size(), 5000u);
  expect_plain_preview(state, "as built: up to date");
  EXPECT_TRUE(state.deploy_preview()->up_to_date);

  // Winners change: neighbours swapped, a mod moved from the front to the end.
  for (std::size_t i = 100; i < 400; i += 7) std::swap(profile.entries[i], profile.entries[i + 1]);
  auto front = profile.entries.front();
  profile.entries.erase(profile.entries.begin());
  profile.entries.push_back(front);
  expect_plain_preview(state, "moved");

  // Disabled (deployed, so removed), other options, another installed version.
  for (std::size_t i = 500; i < 540; ++i) profile.entries[i].enabled = !profile.entries[i].enabled;
  profile.entries[600].options["hd-variants"] = false;
  profile.entries[601].options["hd-variants"] = std::string("film");
  state.find_library_mod(profile.entries[700].ref)->set_version("9.9.9");
  expect_plain_preview(state, "disabled, options, version");

  // Dropped from the profile but still installed; uninstalled but still in the profile; a
  // reference listed twice (the later entry disabled, then enabled); a deployed entry listed twice
  // with another version; a deployed entry that was never installed; one not deployed yet.
  const std::string dropped = profile.entries[800].ref;
  profile.entries.erase(profile.entries.begin() + 800);
  ASSERT_NE(state.find_library_mod(dropped), nullptr);
  const std::string uninstalled = profile.entries[900].ref;
  state.library.erase(std::ranges::find(state.library, uninstalled, [](const DemoMod& m) { return m.mod.ref; }));
  auto twice = profile.entries[1000];
  twice.enabled = false;
  profile.entries.push_back(twice);
  state.deployed.entries.push_back(state.deployed.entries[1100]);
  state.deployed.entries.back().version = "0.0.1";
  state.deployed.entries.push_back({"gone/gone", "1.0.0", {}});
  state.deployed.entries.erase(state.deployed.entries.begin() + 1200);
  expect_plain_preview(state, "dropped, uninstalled, listed twice, never installed");
  profile.entries.back().enabled = true;
  expect_plain_preview(state, "listed twice, both enabled");

  // Every deployed mod counts again when the deploy method changes; the issues of a running game
  // and of symlinks come first.
  state.installs[0].deploy_method = core_types::DeployPreference::Symlink;
  state.game_running = true;
  expect_plain_preview(state, "symlink, game running");

  // A fresh deploy of it all is up to date again.
  state.deployed = state.snapshot_active_profile();
  expect_plain_preview(state, "deployed again");
  EXPECT_TRUE(state.deploy_preview()->up_to_date);
}

TEST(DemoDeployPreview, CountsAgainstTheDeployedSnapshot) {
  DemoState state = small_state({small_mod("a/a", 12), small_mod("b/b", 4), small_mod("c/c", 7)});
  state.installs[0].active = false;
  EXPECT_EQ(state.deploy_preview().error().message,
            "No GTA VI install is set up yet. Add your game folder in Settings.");
  EXPECT_EQ(state.require_active_install().error().code, ErrorCode::GameNotFound);
  state.installs[0].active = true;
  EXPECT_EQ(state.require_active_install()->install_id, "inst");

  auto fresh = state.deploy_preview();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->add, 23u);
  EXPECT_EQ(fresh->replace, 0u);
  EXPECT_EQ(fresh->remove, 0u);
  EXPECT_FALSE(fresh->up_to_date);
  EXPECT_TRUE(demo_deploy_needed(state));

  state.deployed = state.snapshot_active_profile();
  EXPECT_TRUE(state.deploy_preview()->up_to_date);
  state.installs[0].deploy_method = core_types::DeployPreference::Copy;
  EXPECT_EQ(state.deploy_preview()->replace, 23u);
  state.installs[0].deploy_method = core_types::DeployPreference::Hardlink;
  state.profiles[0].entries[1].options["x"] = true;
  EXPECT_EQ(state.deploy_preview()->replace, 4u);
  state.profiles[0].entries[1].options.clear();
  state.profiles[0].entries[2].enabled = false;
  EXPECT_EQ(state.deploy_preview()->remove, 7u);
  state.library.pop_back();  // uninstalled: weight 1
  EXPECT_EQ(state.deploy_preview()->remove, 1u);

  // A file whose winner changes counts once.
  DemoState moved = small_state({small_mod("a/a", 3, {"mods:/f"}), small_mod("b/b", 5, {"mods:/f"})});
  moved.deployed = moved.snapshot_active_profile();
  std::swap(moved.profiles[0].entries[0], moved.profiles[0].entries[1]);
  auto swapped = moved.deploy_preview();
  EXPECT_EQ(swapped->replace, 1u);
  EXPECT_FALSE(swapped->up_to_date);

  // Issues, in order: the game running, the symlink fallback, compatibility, load-order errors.
  moved.game_running = true;
  moved.installs[0].deploy_method = core_types::DeployPreference::Symlink;
  moved.library[0].mod.compat = CompatStatus::NeedsUpdate;
  moved.library[0].pendingUpdate = DemoUpdateOffer{"2.0.0", "", "", 1, true};
  moved.library[1].mod.compat = CompatStatus::Incompatible;
  moved.library[1].dependencies = {{"z/z", "*", backend::DependencyRelation::Required}};
  auto issues = moved.deploy_preview()->issues;
  ASSERT_EQ(issues.size(), 5u);
  EXPECT_EQ(issues[0].message, "GTA VI is running. Close the game to deploy.");
  EXPECT_EQ(issues[0].severity, core_types::IssueSeverity::Error);
  EXPECT_TRUE(issues[1].message.starts_with(kSymlinkFallback));
  EXPECT_EQ(issues[2].message, "Mod b/b is incompatible with game build 1.0.120.0.");
  EXPECT_EQ(issues[3].message, "Mod a/a needs an update for game build 1.0.120.0.");
  EXPECT_EQ(issues[4].message, "Mod b/b needs z/z, which isn't installed.");
  EXPECT_FALSE(demo_deploy_needed(moved));
}

TEST(DemoAutoSort, MovesModsAfterTheirDependencies) {
  struct Case {
    std::string name;
    std::vector<std::string> refs;
    std::vector<std::pair<std::string, std::string>> requires_;  // (mod, needs)
    std::vector<std::string> locked;
    std::vector<std::string> expected;
    backend::DependencyRelation relation = backend::DependencyRelation::Required;
    std::vector<std::string> disabled = {};
  };
  const std::vector<Case> cases{
      {"no dependencies", {"a/a", "b/b"}, {}, {}, {"a/a", "b/b"}},
      {"A requires C", {"a/a", "b/b", "c/c"}, {{"a/a", "c/c"}}, {}, {"b/b", "c/c", "a/a"}},
      {"optional", {"a/a", "b/b"}, {{"a/a", "b/b"}}, {}, {"b/b", "a/a"}, backend::DependencyRelation::Optional},
      {"incompatible", {"a/a", "b/b"}, {{"a/a", "b/b"}}, {}, {"a/a", "b/b"}, backend::DependencyRelation::Incompatible},
      {"locked first", {"l/l", "a/a", "b/b"}, {{"a/a", "b/b"}}, {"l/l"}, {"l/l", "b/b", "a/a"}},
      {"locked between", {"a/a", "l/l", "b/b"}, {{"a/a", "b/b"}}, {"l/l"}, {"b/b", "l/l", "a/a"}},
      {"needs a locked mod", {"a/a", "l/l"}, {{"a/a", "l/l"}}, {"l/l"}, {"a/a", "l/l"}},
      {"cycle", {"c/c", "a/a", "b/b"}, {{"a/a", "b/b"}, {"b/b", "a/a"}}, {}, {"c/c", "a/a", "b/b"}},
      {"itself", {"a/a", "b/b"}, {{"a/a", "a/a"}}, {}, {"a/a", "b/b"}},
      {"loader", {"a/a", "b/b"}, {{"a/a", "loader:script-hook"}}, {}, {"a/a", "b/b"}},
      {"all locked", {"a/a", "b/b"}, {{"a/a", "b/b"}}, {"a/a", "b/b"}, {"a/a", "b/b"}},
      {"disabled dependency", {"a/a", "b/b"}, {{"a/a", "b/b"}}, {}, {"b/b", "a/a"},
       backend::DependencyRelation::Required, {"b/b"}},
  };
  for (const auto& c : cases) {
    std::vector<DemoMod> mods;
    for (const auto& ref : c.refs) mods.push_back(small_mod(ref, 1));
    DemoState state = small_state(std::move(mods));
    for (const auto& [mod, needs] : c.requires_) {
      state.find_library_mod(mod)->dependencies.push_back({needs, "*", c.relation});
    }
    for (auto& entry : state.profiles[0].entries) {
      entry.locked = std::ranges::find(c.locked, entry.ref) != c.locked.end();
    }
    if (c.name == "all locked") state.profiles[0].entries[1].enabled = false;
    for (auto& entry : state.profiles[0].entries) {
      if (std::ranges::find(c.disabled, entry.ref) != c.disabled.end()) entry.enabled = false;
    }
    state.auto_sort_load_order();
    EXPECT_EQ(entry_refs(state.profiles[0]), c.expected) << c.name;
    for (const auto& entry : state.profiles[0].entries) {
      if (std::ranges::find(c.disabled, entry.ref) != c.disabled.end()) {
        EXPECT_FALSE(entry.enabled) << c.name;
      }
    }
    EXPECT_NE(state.profiles[0].updated_at, "2025-01-01T00:00:00Z") << c.name;
  }
}

TEST(DemoInstallPlans, PlansStoresAndTakes) {
  DemoBackend backend = make_backend(DemoAuthMode::signed_in);
  auto state = backend.lock_state();
  // Two requests for one ref, and an installed mod whose dependencies are not planned.
  auto plan = state->plan_install({{"qorvstudio/ocean-drive-reshade", std::nullopt, true},
                                   {"qorvstudio/ocean-drive-reshade", std::nullopt, true},
                                   {"qol-labs/realistic-traffic", std::nullopt, true}});
  ASSERT_EQ(plan.items.size(), 2u);
  EXPECT_TRUE(plan.items[1].already_installed);
  EXPECT_EQ(plan.items[1].size_bytes, 0u);
  EXPECT_EQ(plan.root.ref, "qorvstudio/ocean-drive-reshade");
  EXPECT_EQ(plan.total_bytes, plan.items[0].size_bytes);
  EXPECT_TRUE(plan.plan_id.starts_with("plan_"));

  // A dependency from the catalogue; a mod the catalogue lacks is made up the same way every time.
  auto police = state->plan_install({{"garage-vi/police-response-overhaul", std::nullopt, true},
                                     {"new-owner/cool-thing", "2.0.0", true}});
  ASSERT_EQ(police.items.size(), 2u);  // quorvel-core is installed, the loader is never planned
  EXPECT_EQ(police.items[1].name, "Cool Thing");
  EXPECT_EQ(police.items[1].version, "2.0.0");
  EXPECT_EQ(police.items[1].compat, CompatStatus::Unknown);
  EXPECT_EQ(police.compat, CompatStatus::Unknown);
  EXPECT_EQ(police.issues.back().message, "Not tested with game build 1.0.120.0 yet.");
  EXPECT_EQ(demo_catalog_mod(*state, "new-owner/cool-thing", std::nullopt), demo_catalog_mod(*state, "new-owner/cool-thing", std::nullopt));
  EXPECT_TRUE(police.requires_code_consent);
  EXPECT_EQ(state->take_install_plan(police.plan_id, false).error().code, ErrorCode::PermissionDenied);
  auto taken = state->take_install_plan(police.plan_id, true);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->entries.size(), 2u);
  EXPECT_EQ(state->take_install_plan(police.plan_id, true).error().message,
            "This install plan expired. Open the install dialog again.");

  // A required dependency nowhere to be found blocks the take; the plan stays.
  state->catalog.at("qorvstudio/cinematic-camera-tool").dependencies.push_back(
      {"ghost/none", "^1.0.0", backend::DependencyRelation::Required});
  auto blocked = state->plan_install({{"qorvstudio/cinematic-camera-tool", std::nullopt, true}});
  EXPECT_EQ(state->take_install_plan(blocked.plan_id, true).error().message,
            "Cinematic Camera Tool needs ghost/none (^1.0.0), which isn't available.");
  EXPECT_TRUE(state->install_plans.contains(blocked.plan_id));

  // The store keeps at most 65 plans.
  state->install_plans.clear();
  for (int i = 0; i < 65; ++i) state->plan_install({{"qorvstudio/ocean-drive-reshade", std::nullopt, true}});
  EXPECT_EQ(state->install_plans.size(), 65u);
  state->plan_install({{"qorvstudio/ocean-drive-reshade", std::nullopt, true}});
  EXPECT_EQ(state->install_plans.size(), 1u);

  EXPECT_TRUE(check_demo_mods_installed(state->library, {}));
  EXPECT_EQ(check_demo_mods_installed(state->library, {"x/a"}).error().message, "A mod couldn't be installed: x/a.");
  EXPECT_EQ(check_demo_mods_installed(state->library, {"x/a", "quorvel/quorvel-core", "x/b"}).error().message,
            "Some mods couldn't be installed: x/a, x/b.");
  EXPECT_EQ(demo_install_requests({}).error().message, "Nothing to install.");
  EXPECT_EQ(demo_install_requests({{"ab/cd", "one", true, {}}}).error().message, "\"one\" isn't a version.");
  EXPECT_EQ(demo_install_requests({{"ab", "1.0.0", true, {}}}).error().code, ErrorCode::Validation);
}

// The missing-mods install keeps the listed entries whose mods the library lacks, whole and in
// list order.
TEST(DemoInstallPlans, MissingModsKeepsTheEntriesTheLibraryLacks) {
  DemoBackend backend = make_backend(DemoAuthMode::signed_in);
  auto state = backend.lock_state();
  const std::string held = state->library.front().mod.ref;
  const std::string other_held = state->library.back().mod.ref;
  const backend::MissingMod lacking{"new-owner/cool-thing", "2.0.0", false, {{"fast", true}}};
  const backend::MissingMod other_lacking{"garage-vi/police-response-overhaul", "1.0.0", true, {}};
  ASSERT_EQ(state->find_library_mod(lacking.ref), nullptr);
  ASSERT_EQ(state->find_library_mod(other_lacking.ref), nullptr);
  struct Case {
    const char* name;
    std::vector<backend::MissingMod> mods;
    std::vector<backend::MissingMod> kept;  // empty: "Nothing to install."
  };
  const std::vector<Case> cases{
      {"all lacking", {lacking, other_lacking}, {lacking, other_lacking}},
      {"held ones between", {{held, "1.0.0", true, {}}, other_lacking, {other_held, "1.0.0", false, {}}, lacking},
       {other_lacking, lacking}},
      {"a lacking mod named twice", {lacking, lacking}, {lacking, lacking}},
      {"every mod held", {{held, "1.0.0", true, {}}, {other_held, "9.9.9", false, {}}}, {}},
      {"an empty list", {}, {}},
  };
  for (const auto& c : cases) {
    auto kept = state->missing_mods(c.mods);
    if (c.kept.empty()) {
      ASSERT_FALSE(kept) << c.name;
      EXPECT_EQ(kept.error().code, ErrorCode::Validation) << c.name;
      EXPECT_EQ(kept.error().message, "Nothing to install.") << c.name;
      EXPECT_FALSE(kept.error().details) << c.name;
    } else {
      ASSERT_TRUE(kept) << c.name << ": " << kept.error().message;
      EXPECT_EQ(*kept, c.kept) << c.name;
    }
  }
}

// The id a take names is looked up without the blanks around it; anything else about it must
// match the stored id exactly.
TEST(DemoInstallPlans, ATakeLooksUpTheTrimmedId) {
  DemoBackend backend = make_backend(DemoAuthMode::signed_in);
  auto state = backend.lock_state();
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    bool upper_case;
    bool taken;
  };
  const std::vector<Case> cases{
      {"as stored", "", "", false, true},
      {"blanks before", "  ", "", false, true},
      {"tab and line ends around", "\t", "\r\n", false, true},
      {"a letter more", "", "x", false, false},
      {"upper case", "", "", true, false},
  };
  for (const auto& c : cases) {
    const auto plan = state->plan_install({{"qorvstudio/ocean-drive-reshade", std::nullopt, true}});
    std::string id = plan.plan_id;
    if (c.upper_case) {
      std::ranges::transform(id, id.begin(), [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    }
    auto took = state->take_install_plan(c.before + id + c.after, false);
    EXPECT_EQ(took.has_value(), c.taken) << c.name;
    EXPECT_EQ(state->install_plans.contains(plan.plan_id), !c.taken) << c.name;
    if (c.taken) {
      EXPECT_EQ(took->refs, std::vector<std::string>{"qorvstudio/ocean-drive-reshade"}) << c.name;
    } else {
      EXPECT_EQ(took.error().code, ErrorCode::NotFound) << c.name;
      EXPECT_EQ(took.error().message, "This install plan expired. Open the install dialog again.") << c.name;
    }
  }
}

}  // namespace
}  // namespace qv::demo
