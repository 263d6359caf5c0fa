// The demo's library operations over the standard catalogue: the mods list, the detail, pinning
// and policies, enabling, uninstalling, options, roll back, the mod folder, the enable check and
// the loaders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "demo_operations_fixture.hpp"
#include "qv/backend/library_records/enable_check_result.hpp"
#include "qv/backend/library_records/library_answers.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_mod_folder.hpp"

namespace qv::demo {
namespace {

using backend::ErrorCode;
using testing::DemoOperationsTest;
using testing::LibraryChanged;

struct LibraryTempFolder {
  std::filesystem::path path;
  LibraryTempFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "qv-demo-lib-XXXXXX").string();
    path = ::mkdtemp(name.data());
  }
  ~LibraryTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

backend::ModsQuery search_query(const std::string& text) {
  backend::ModsQuery query;
  query.q = text;
  return query;
}

TEST_F(DemoOperationsTest, ModsListAnswersTheWholeLibraryNewestFirst) {
  auto answer = run(demo.mods_list({})).value();
  std::size_t library_size = 0;
  change_state([&](DemoState& state) { library_size = state.library.size(); });
  ASSERT_EQ(answer.items.size(), library_size);
  EXPECT_EQ(answer.total, answer.counts.all);
  EXPECT_EQ(answer.counts.enabled + answer.counts.disabled, answer.counts.all);
  EXPECT_TRUE(std::ranges::is_sorted(answer.items, std::greater<>(), &backend::LibraryMod::updated_at));
  // The flags follow the active profile: a mod left out of it is disabled at place 0.
  const std::string ref = answer.items.front().ref;
  change_state([&](DemoState& state) {
    std::erase_if(state.active_profile().entries, [&](const DemoProfileEntry& e) { return e.ref == ref; });
  });
  auto again = run(demo.mods_list(search_query(ref))).value();
  ASSERT_EQ(again.items.size(), 1u);
  EXPECT_FALSE(again.items[0].enabled);
  EXPECT_EQ(again.items[0].load_order, 0u);

  sign({backend::AuthExpired{}});
  EXPECT_EQ(run(demo.mods_list({})).error().code, ErrorCode::NotSignedIn);
  go_offline();
  EXPECT_TRUE(run(demo.mods_list({})));
}

TEST_F(DemoOperationsTest, ModDetailChecksTheRefBeforeTheLibrary) {
  const std::string ref = library_refs(1).front();
  auto malformed = run(demo.mod_get("Garage/Pack"));
  EXPECT_EQ(malformed.error().code, ErrorCode::Validation);
  EXPECT_EQ(malformed.error().message, "Invalid mod reference \"Garage/Pack\".");
  auto missing = run(demo.mod_get("nobody/nothing"));
  EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
  EXPECT_EQ(missing.error().message, "nobody/nothing isn't installed.");
  auto detail = run(demo.mod_get(ref)).value();
  EXPECT_EQ(detail.mod.ref, ref);
  EXPECT_EQ(detail.staging_path, (std::filesystem::path("/nonexistent/quorvel-demo") / "staging" /
                                  ref.substr(0, ref.find('/')) / ref.substr(ref.find('/') + 1) / detail.mod.version)
                                     .string());
}

TEST(DemoModDetailTest, StagingPathIsValidUnicodeText) {
  // A data folder whose name holds a byte that is no UTF-8 (Linux allows any byte but "/").
  platform::Runtime runtime{2, 1};
  auto log = std::make_shared<testing::DemoEventLog>();
  DemoBackend demo = testing::make_test_demo(runtime, log, DemoAuthMode::signed_in, testing::kFastDemo,
                                             std::filesystem::path("/nonexistent/qu\xffrvel-demo"));
  std::string ref;
  std::string version;
  {
    auto locked = demo.lock_state();
    ref = locked->library.front().mod.ref;
    version = locked->library.front().mod.version;
  }
  auto detail = testing::run_op(runtime, demo.mod_get(ref));
  ASSERT_TRUE(detail) << detail.error().message;
  EXPECT_EQ(detail->staging_path, "/nonexistent/qu\uFFFDrvel-demo/staging/" + ref + "/" + version);
}

TEST_F(DemoOperationsTest, PinningSwitchesToKeptVersionsOnly) {
  const std::string ref = library_refs(1).front();
  change_state([&](DemoState& state) {
    DemoMod* mod = state.find_library_mod(ref);
    mod->set_version("1.2.0");
    mod->previousVersions = {"1.1.0", "1.0.0"};
    mod->mod.update_available.reset();
    mod->mod.pinned = false;
    mod->policy = backend::UpdatePolicy::Auto;
  });
  // To the current version: only "pinned" changes, and the library still hears of it.
  ASSERT_TRUE(run(demo.mod_pin(ref, "1.2.0")));
  DemoMod pinned = library_mod(ref);
  EXPECT_TRUE(pinned.mod.pinned);
  EXPECT_EQ(pinned.mod.version, "1.2.0");
  EXPECT_EQ(pinned.previousVersions, (std::vector<std::string>{"1.1.0", "1.0.0"}));
  EXPECT_EQ(pinned.mod.update_available, std::nullopt);
  ASSERT_EQ(log->count<LibraryChanged>(), 1u);
  EXPECT_EQ(log->all<LibraryChanged>().back().refs, std::vector<std::string>{ref});

  EXPECT_EQ(run(demo.mod_pin(ref, "1.0")).error().message, "\"1.0\" isn't a version.");
  auto absent = run(demo.mod_pin(ref, "9.9.9"));
  EXPECT_EQ(absent.error().code, ErrorCode::NotFound);
  EXPECT_EQ(absent.error().message, fmt::format("Version 9.9.9 of {} isn't in staging. Install it first.", pinned.mod.name));

  // To a kept version: the old one is kept instead, newest first, and offered back.
  ASSERT_TRUE(run(demo.mod_pin(ref, "1.0.0")));
  DemoMod back = library_mod(ref);
  EXPECT_EQ(back.mod.version, "1.0.0");
  EXPECT_EQ(back.mod.version_id, demo_version_id(ref, "1.0.0"));
  EXPECT_EQ(back.previousVersions, (std::vector<std::string>{"1.2.0", "1.1.0"}));
  EXPECT_EQ(back.mod.update_available, "1.2.0");
  auto view = run(demo.mod_get(ref)).value();
  EXPECT_EQ(view.mod.rollback_to, "1.2.0");
  EXPECT_EQ(view.mod.update_policy, backend::UpdatePolicy::Never);

  // Unpinning resets the policy to notify; any policy unpins, without an automatic deploy.
  ASSERT_TRUE(run(demo.mod_pin(ref, std::nullopt)));
  EXPECT_EQ(library_mod(ref).policy, backend::UpdatePolicy::Notify);
  ASSERT_TRUE(run(demo.mod_pin(ref, "1.0.0")));
  const auto generation = demo.shared()->auto_deploy.generation();
  ASSERT_TRUE(run(demo.mod_set_update_policy(ref, backend::UpdatePolicy::Never)));
  EXPECT_FALSE(library_mod(ref).mod.pinned);
  EXPECT_EQ(library_mod(ref).policy, backend::UpdatePolicy::Never);
  EXPECT_EQ(demo.shared()->auto_deploy.generation(), generation);
  EXPECT_EQ(log->all<LibraryChanged>().back().refs, std::vector<std::string>{ref});
}

TEST_F(DemoOperationsTest, AChangeIsDeployedByItselfOnceItSettledWhenAutomaticDeployIsOn) {
  change_state([](DemoState& state) { state.settings.auto_deploy = true; });
  // Two mods at the end of the library, which nothing else needs.
  auto refs = library_refs(1000);
  ASSERT_GE(refs.size(), 2u);
  refs.erase(refs.begin(), refs.end() - 2);
  const auto before = demo.shared()->auto_deploy.generation();
  ASSERT_TRUE(run(demo.mods_set_enabled(refs, false, std::nullopt)));
  const auto change = demo.shared()->auto_deploy.generation();
  ASSERT_EQ(change, before + 1);
  {
    auto locked = demo.lock_state();
    ASSERT_TRUE(demo_deploy_needed(*locked));
  }
  ASSERT_TRUE(log->wait_for([](const std::vector<testing::DemoEvent>& events) {
    return std::ranges::any_of(events, [](const testing::DemoEvent& e) { return std::holds_alternative<backend::JobFinished>(e); });
  }));
  // The change's own turn took the state and started one deploy job.
  EXPECT_EQ(demo.shared()->auto_deploy.handled(), change);
  std::vector<std::string> deploys;
  for (const auto& progress : log->all<backend::JobProgress>()) {
    if (progress.kind == backend::JobKind::deploy && std::ranges::find(deploys, progress.job_id) == deploys.end()) {
      deploys.push_back(progress.job_id);
    }
  }
  EXPECT_EQ(deploys.size(), 1u);
}

TEST_F(DemoOperationsTest, LibraryStatusTakesAtMostFiveHundredRefs) {
  const std::string ref = library_refs(1).front();
  std::vector<std::string> refs(499, "no/such-mod");
  refs.push_back(ref);
  auto statuses = run(demo.library_status(refs)).value();
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<backend::NotInstalled>(statuses.at("no/such-mod")));
  EXPECT_FALSE(std::holds_alternative<backend::NotInstalled>(statuses.at(ref)));
  refs.push_back("not a ref at all");
  auto refused = run(demo.library_status(refs));
  EXPECT_EQ(refused.error().code, ErrorCode::Validation);
  EXPECT_EQ(refused.error().message, "Ask for at most 500 mods at once.");
  EXPECT_TRUE(run(demo.library_status({}))->empty());
}

TEST_F(DemoOperationsTest, EnablingAModMissingFromTheProfileAppendsItLast) {
  const auto refs = library_refs(3);
  change_state([&](DemoState& state) {
    std::erase_if(state.active_profile().entries, [&](const DemoProfileEntry& e) { return e.ref == refs[0]; });
  });
  ASSERT_TRUE(run(demo.mods_set_enabled({refs[0], refs[0]}, true, std::nullopt)));
  const DemoMod mod = library_mod(refs[0]);
  change_state([&](DemoState& state) {
    const auto& entries = state.active_profile().entries;
    EXPECT_EQ(std::ranges::count(entries, refs[0], &DemoProfileEntry::ref), 1);
    EXPECT_EQ(entries.back(), (DemoProfileEntry{refs[0], demo_option_values(mod), true, false}));
  });
  EXPECT_EQ(log->all<LibraryChanged>().back().refs, (std::vector<std::string>{refs[0], refs[0]}));

  // Another profile changes alone; the library's flags follow the active one.
  const bool before = run(demo.mods_list(search_query(refs[1])))->items.at(0).enabled;
  ASSERT_TRUE(run(demo.mods_set_enabled({refs[1]}, !before, "prof_story")));
  EXPECT_EQ(run(demo.mods_list(search_query(refs[1])))->items.at(0).enabled, before);
  change_state([&](DemoState& state) {
    const auto& story = *state.find_profile("prof_story");
    EXPECT_EQ(std::ranges::find(story.entries, refs[1], &DemoProfileEntry::ref)->enabled, !before);
  });
}

// The profile's list grows while the request is walked: mods already in it and mods appended are
// each named once, the new ones in request order.
TEST_F(DemoOperationsTest, EnablingModsInAndOutOfTheProfileNamesEachOnce) {
  const auto refs = library_refs(4);
  change_state([&](DemoState& state) {
    auto& entries = state.active_profile().entries;
    std::erase_if(entries, [&](const DemoProfileEntry& e) { return e.ref != refs[0] && std::ranges::count(refs, e.ref) > 0; });
    entries.shrink_to_fit();
  });
  ASSERT_TRUE(run(demo.mods_set_enabled({refs[0], refs[2], refs[1], refs[3], refs[2], refs[0]}, true, std::nullopt)));
  change_state([&](DemoState& state) {
    const auto& entries = state.active_profile().entries;
    for (const auto& ref : refs) EXPECT_EQ(std::ranges::count(entries, ref, &DemoProfileEntry::ref), 1) << ref;
    ASSERT_GE(entries.size(), 3u);
    const std::vector<std::string> appended{entries[entries.size() - 3].ref, entries[entries.size() - 2].ref,
                                            entries.back().ref};
    EXPECT_EQ(appended, (std::vector<std::string>{refs[2], refs[1], refs[3]}));
    EXPECT_TRUE(std::ranges::all_of(entries, [&](const DemoProfileEntry& e) {
      return std::ranges::count(refs, e.ref) == 0 || e.enabled;
    }));
  });
}

TEST_F(DemoOperationsTest, UninstallingPutsPlatformModsBackAndDropsLocalOnes) {
  const auto refs = library_refs(2);
  change_state([&](DemoState& state) {
    state.find_library_mod(refs[1])->mod.source = backend::ModSource::Local;
    state.deployed.entries.push_back({refs[0], "1.0.0", {}});
  });
  const DemoMod platform_mod = library_mod(refs[0]);
  ASSERT_TRUE(run(demo.mods_uninstall({refs[0], refs[1], refs[0]})));
  change_state([&](DemoState& state) {
    EXPECT_EQ(state.find_library_mod(refs[0]), nullptr);
    EXPECT_EQ(state.find_library_mod(refs[1]), nullptr);
    EXPECT_EQ(state.catalog.at(refs[0]), platform_mod);
    EXPECT_FALSE(state.catalog.contains(refs[1]));
    for (const auto& profile : state.profiles) {
      EXPECT_EQ(std::ranges::count(profile.entries, refs[0], &DemoProfileEntry::ref), 0) << profile.id;
    }
    EXPECT_EQ(std::ranges::count(state.deployed.entries, refs[0], &DeployedEntry::ref), 0);
  });
  EXPECT_TRUE(run(demo.install_plan(refs[0], std::nullopt)));
}

TEST_F(DemoOperationsTest, OptionsAreCheckedInIdOrderBeforeAnyIsStored) {
  const std::string ref = library_refs(1).front();
  change_state([&](DemoState& state) {
    DemoMod* mod = state.find_library_mod(ref);
    mod->options = {{"a", backend::ModOptionType::Toggle, "Alpha", std::nullopt, {}, false},
                    {"m", backend::ModOptionType::Multi, "Many", std::nullopt, {{"x", "X", std::nullopt}}, std::vector<std::string>{}}};
    state.active_profile().updated_at = "2025-01-01T00:00:00Z";
  });
  auto refused = run(demo.mod_set_options(ref, {{"b", true}, {"a", std::string("true")}}));
  EXPECT_EQ(refused.error().message, "Invalid value for option \"Alpha\".");
  EXPECT_EQ(run(demo.mod_set_options(ref, {{"b", true}})).error().message, "Unknown option \"b\".");
  ASSERT_TRUE(run(demo.mod_set_options(ref, {{"m", std::vector<std::string>{}}, {"a", true}})));
  change_state([&](DemoState& state) {
    const auto& entries = state.active_profile().entries;
    const auto& options = std::ranges::find(entries, ref, &DemoProfileEntry::ref)->options;
    EXPECT_EQ(options.at("a"), backend::OptionValue(true));
    EXPECT_EQ(options.at("m"), backend::OptionValue(std::vector<std::string>{}));
    EXPECT_NE(state.active_profile().updated_at, "2025-01-01T00:00:00Z");
  });
  const auto events = log->count<LibraryChanged>();
  ASSERT_TRUE(run(demo.mod_set_options(ref, {})));
  EXPECT_EQ(log->count<LibraryChanged>(), events + 1);
}

TEST_F(DemoOperationsTest, RollingBackTwiceNeedsTwoKeptVersions) {
  const std::string ref = library_refs(1).front();
  change_state([&](DemoState& state) {
    DemoMod* mod = state.find_library_mod(ref);
    mod->set_version("2.0.0");
    mod->previousVersions = {"1.0.0"};
  });
  ASSERT_TRUE(run(demo.mod_rollback(ref)));
  DemoMod rolled = library_mod(ref);
  EXPECT_EQ(rolled.mod.version, "1.0.0");
  EXPECT_TRUE(rolled.mod.pinned);
  EXPECT_EQ(rolled.mod.update_available, "2.0.0");
  auto again = run(demo.mod_rollback(ref));
  EXPECT_EQ(again.error().code, ErrorCode::Conflict);
  EXPECT_EQ(again.error().message, fmt::format("No previous version of {} is kept.", rolled.mod.name));
}

TEST(DemoModFolderTest, CreatesTheStagingFolderWithItsParents) {
  platform::Runtime runtime{2, 1};
  LibraryTempFolder data;
  LibraryTempFolder elsewhere;
  auto log = std::make_shared<testing::DemoEventLog>();
  DemoBackend demo = testing::make_test_demo(runtime, log, DemoAuthMode::signed_in, testing::kFastDemo, data.path);
  std::string ref;
  std::string version;
  {
    auto locked = demo.lock_state();
    ref = locked->library.front().mod.ref;
    version = locked->library.front().mod.version;
  }
  const std::string owner = ref.substr(0, ref.find('/'));
  const std::string slug = ref.substr(ref.find('/') + 1);
  const auto expected = data.path / "staging" / owner / slug / version;
  // Twice: an existing folder is fine.
  for (int i = 0; i < 2; ++i) {
    auto folder = testing::run_op(runtime, demo.mod_open_folder(ref));
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(*folder, expected.string());
    EXPECT_TRUE(std::filesystem::is_directory(expected));
  }

  // "staging" moved elsewhere and left as a link: the folder is made where the link leads.
  std::filesystem::remove_all(data.path / "staging");
  std::filesystem::create_directory_symlink(elsewhere.path, data.path / "staging");
  auto linked = testing::run_op(runtime, demo.mod_open_folder(ref));
  ASSERT_TRUE(linked) << linked.error().message;
  EXPECT_EQ(*linked, expected.string());
  EXPECT_TRUE(std::filesystem::is_directory(elsewhere.path / owner / slug / version));

  // A file where a folder must go: the I/O error's own text, INTERNAL for its kind.
  std::filesystem::remove(data.path / "staging");
  { std::ofstream(data.path / "staging") << "x"; }
  auto blocked = testing::run_op(runtime, demo.mod_open_folder(ref));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().code, ErrorCode::Internal);
  EXPECT_NE(blocked.error().message.find("(os error "), std::string::npos) << blocked.error().message;
  EXPECT_FALSE(blocked.error().details);
}

// An uninstall changes only the demo's state: the folder "Open folder" made for the mod stays on
// disk, empty as it is.
TEST(DemoModFolderTest, UninstallTouchesNoFolder) {
  platform::Runtime runtime{2, 1};
  LibraryTempFolder data;
  auto log = std::make_shared<testing::DemoEventLog>();
  DemoBackend demo = testing::make_test_demo(runtime, log, DemoAuthMode::signed_in, testing::kFastDemo, data.path);
  std::string ref;
  {
    auto locked = demo.lock_state();
    ASSERT_FALSE(locked->library.empty());
    ref = locked->library.front().mod.ref;
  }
  auto folder = testing::run_op(runtime, demo.mod_open_folder(ref));
  ASSERT_TRUE(folder) << folder.error().message;
  ASSERT_TRUE(std::filesystem::is_empty(*folder));

  ASSERT_TRUE(testing::run_op(runtime, demo.mods_uninstall({ref})));
  EXPECT_EQ(demo.lock_state()->find_library_mod(ref), nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(*folder));
}

TEST_F(DemoOperationsTest, EnableCheckListsEachClashOnce) {
  const auto refs = library_refs(3);
  change_state([&](DemoState& state) {
    for (auto& mod : state.library) mod.dependencies.clear();
    state.find_library_mod(refs[0])->dependencies = {{refs[1], "*", backend::DependencyRelation::Incompatible}};
    state.find_library_mod(refs[1])->dependencies = {{refs[0], "*", backend::DependencyRelation::Incompatible},
                                                     {"gone/mod", "*", backend::DependencyRelation::Incompatible}};
    for (auto& entry : state.active_profile().entries) entry.enabled = false;
  });
  auto answer = run(demo.mods_enable_check({refs[0], refs[1]})).value();
  const DemoMod first = library_mod(refs[0]);
  const DemoMod second = library_mod(refs[1]);
  EXPECT_EQ(answer.conflicts, (std::vector<backend::EnableConflict>{
                                  {refs[0], refs[1], second.mod.name,
                                   fmt::format("{} doesn't work together with {}.", first.mod.name, second.mod.name)}}));
  EXPECT_EQ(run(demo.mods_enable_check({})).error().message, "Select at least one mod.");
  EXPECT_TRUE(run(demo.mods_enable_check({refs[2]}))->conflicts.empty());
}

TEST_F(DemoOperationsTest, CompatVotesNeedAPlatformModAndAnIdentifiedBuild) {
  const auto refs = library_refs(2);
  change_state([&](DemoState& state) { state.find_library_mod(refs[1])->mod.source = backend::ModSource::Local; });
  auto vote = run(demo.mod_compat_report(refs[0], false)).value();
  EXPECT_EQ(vote.works, 0u);
  EXPECT_EQ(vote.broken, 1u);
  EXPECT_FALSE(vote.build.empty());
  EXPECT_EQ(run(demo.mod_compat_report(refs[1], true)).error().message,
            "Only mods installed from Quorvel can be rated for compatibility.");
  change_state([&](DemoState& state) { state.installs.front().build = core_types::GameBuildState{}; });
  EXPECT_EQ(run(demo.mod_compat_report(refs[0], true)).error().message,
            "Your game build isn't identified yet, so there's nothing to vote on.");
}

TEST_F(DemoOperationsTest, LoadersFollowTheLibraryAndTheActiveProfile) {
  const auto refs = library_refs(3);
  change_state([&](DemoState& state) {
    for (auto& mod : state.library) {
      mod.dependencies.clear();
      if (mod.mod.kind == backend::ModKind::Loader) mod.mod.kind = backend::ModKind::AssetPack;
    }
    state.find_library_mod(refs[0])->dependencies = {{"loader:asi-hook", "*", backend::DependencyRelation::Required}};
    state.find_library_mod(refs[1])->dependencies = {{"loader:lua-rt", "*", backend::DependencyRelation::Required}};
    for (auto& entry : state.active_profile().entries) entry.enabled = entry.ref == refs[0];
  });
  auto rows = run(demo.loaders_list()).value();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, "asi-hook");
  EXPECT_EQ(rows[0].name, "Asi Hook loader");
  EXPECT_EQ(rows[0].status, backend::LoaderPresence::Missing);
  EXPECT_EQ(rows[0].required_by, std::vector<std::string>{refs[0]});
  EXPECT_EQ(rows[1].id, "lua-rt");
  EXPECT_EQ(rows[1].status, backend::LoaderPresence::NotInstalled);  // required only by a disabled mod
  EXPECT_TRUE(rows[1].required_by.empty());
  EXPECT_EQ(rows[2].id, "script-hook");
  EXPECT_EQ(rows[2].name, "Script Hook VI");
  EXPECT_EQ(rows[2].installed_version, "1.0.4");
  EXPECT_TRUE(rows[2].enabled);
  EXPECT_EQ(rows[2].status, backend::LoaderPresence::Ok);

  EXPECT_TRUE(run(demo.loader_install("  script-hook ")));
  EXPECT_EQ(run(demo.loader_install("SCRIPT-HOOK")).error().message, "No published project provides loader:SCRIPT-HOOK yet.");
  change_state([](DemoState& state) { state.installs.clear(); });
  EXPECT_TRUE(run(demo.loaders_list())->empty());
}

}  // namespace
}  // namespace qv::demo
