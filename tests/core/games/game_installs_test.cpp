#include "../../support/private_bind_mount.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iostream>

#include "core_ports_fixture.hpp"
#include "qv/core/games/game_installs.hpp"
#include "qv/core/library/library_folder.hpp"
#include "qv/core/load_order/profiles.hpp"

namespace qv::core {
namespace {

namespace fs = std::filesystem;
using gsd::model::GsdBuildStatus;
using Parts = std::vector<std::uint32_t>;

Digest install_digest(std::uint8_t byte) {
  Digest d{};
  d.fill(byte);
  return d;
}

std::string upper_hex(const Digest& d) {
  std::string hex = digest_hex(d);
  std::ranges::transform(hex, hex.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  return hex;
}

gsd::model::GsdBuild build_entry(Parts version, GsdBuildStatus status, std::vector<std::string> hashes = {}) {
  gsd::model::GsdBuild b;
  b.version = std::move(version);
  b.status = status;
  b.exe_sha256 = std::move(hashes);
  return b;
}

// Revision 7 with builds 1.0.2 (deprecated, listing the hash of byte 0xAB in upper case),
// 1.0.3 (prerelease), 1.0.4 (supported) and 1.0.5 (unknown).
gsd::model::Gsd definition() {
  gsd::model::Gsd d;
  d.game = "gta6";
  d.revision = 7;
  d.builds = {build_entry({1, 0, 2}, GsdBuildStatus::Deprecated, {upper_hex(install_digest(0xAB))}),
              build_entry({1, 0, 3}, GsdBuildStatus::Prerelease), build_entry({1, 0, 4}, GsdBuildStatus::Supported),
              build_entry({1, 0, 5}, GsdBuildStatus::Unknown)};
  return d;
}

TEST(MatchBuild, ByHashFirstThenByVersion) {
  const auto d = definition();
  struct Case {
    const char* name;
    std::optional<Parts> version;
    std::optional<Digest> hash;
    BuildIdentity expected;
  };
  const Case cases[] = {
      {"hash in upper case wins over the version", Parts{1, 0, 4}, install_digest(0xAB),
       {Parts{1, 0, 2}, install_digest(0xAB), BuildStatus::Known}},
      {"trailing zero ignored, entry's version kept", Parts{1, 0, 3, 0}, install_digest(1),
       {Parts{1, 0, 3}, install_digest(1), BuildStatus::Prerelease}},
      {"supported is known", Parts{1, 0, 4}, std::nullopt, {Parts{1, 0, 4}, std::nullopt, BuildStatus::Known}},
      {"unknown stays unknown", Parts{1, 0, 5}, std::nullopt, {Parts{1, 0, 5}, std::nullopt, BuildStatus::Unknown}},
      {"no match keeps the identification", Parts{9, 9}, install_digest(2), {Parts{9, 9}, install_digest(2), BuildStatus::Unknown}},
      {"nothing identified", std::nullopt, std::nullopt, {std::nullopt, std::nullopt, BuildStatus::Unknown}},
  };
  for (const auto& c : cases) EXPECT_EQ(match_build(d, c.version, c.hash), c.expected) << c.name;
}

TEST(SameVolume, YesNoAndUnknown) {
  test::FakeVolumeProbe probe;
  probe.volumes = {{"/a", VolumeInfo{"/a", 1, true, true}}, {"/b", VolumeInfo{"/b", 1, true, true}},
                   {"/nameless", VolumeInfo{"", 1, true, true}}};
  EXPECT_EQ(same_volume(probe, "/a/x", "/a/y"), SameVolume::Yes);
  // Both paths are probed, the first one first (the probe that also learns the volume's links).
  EXPECT_EQ(probe.probed, (std::vector<fs::path>{"/a/x", "/a/y"}));
  EXPECT_EQ(same_volume(probe, "/a/x", "/b/y"), SameVolume::No);
  EXPECT_EQ(same_volume(probe, "/a/x", "/elsewhere"), SameVolume::Unknown);
  EXPECT_EQ(same_volume(probe, "/nameless/x", "/nameless/y"), SameVolume::Unknown);
  probe.fail = true;
  EXPECT_EQ(same_volume(probe, "/a/x", "/a/y"), SameVolume::Unknown);
}

class GameInstallsTest : public test::CorePortsTest {
 protected:
  // A game folder that identifies as the given build.
  fs::path game_folder(const std::string& name, BuildIdentity build = {Parts{1, 0, 4}, install_digest(1), BuildStatus::Unknown}) {
    fs::path folder = dir.path() / "games" / name;
    host->identities[folder.string()] = build;
    return folder;
  }

  StoredInstall added(const fs::path& folder) {
    auto r = add_game_install(ports(), folder);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : StoredInstall{};
  }
};

TEST_F(GameInstallsTest, NewIdsAre32HexDigitsAndStoredHyphenatedOnesKeepWorking) {
  use_definition(definition());
  // An install and its profile stored by an earlier version, with hyphenated ids.
  const std::string old_id = "4f9c2d1e-8a7b-4c3d-9e2f-1a2b3c4d5e6f";
  ASSERT_TRUE(repo->save_install(install(old_id, true)));
  StoredProfile old_profile;
  old_profile.id = "0b1c2d3e-4f50-4617-8899-aabbccddeeff";
  old_profile.install_id = old_id;
  old_profile.name = "Old";
  old_profile.is_active = true;
  ASSERT_TRUE(repo->save_profile(old_profile));

  CorePorts real_ids = ports();
  real_ids.ids = std::make_shared<RandomIdGenerator>();
  auto fresh = add_game_install(real_ids, game_folder("Fresh"));
  ASSERT_TRUE(fresh) << fresh.error().message();
  EXPECT_EQ(fresh->id.size(), 32u);
  EXPECT_EQ(fresh->id.find_first_not_of("0123456789abcdef"), std::string::npos) << fresh->id;
  const auto fresh_profiles = repo->list_profiles(fresh->id).value();
  ASSERT_EQ(fresh_profiles.size(), 1u);
  EXPECT_EQ(fresh_profiles[0].id.size(), 32u);

  for (const std::string& id : {old_id, fresh->id}) {
    SCOPED_TRACE(id);
    auto active = set_active_game_install(ports(), id);
    ASSERT_TRUE(active) << active.error().message();
    EXPECT_EQ(active->id, id);
    EXPECT_EQ(describe_game_install(ports(), *active).id, id);
    auto made = create_profile(real_ids, id, "Another", std::nullopt);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(made->install_id, id);
    EXPECT_EQ(made->id.size(), 32u);
  }
  auto copied = create_profile(real_ids, old_id, "Copy", old_profile.id);
  ASSERT_TRUE(copied) << copied.error().message();
  EXPECT_EQ(repo->list_profiles(old_id).value().size(), 3u);
}

TEST_F(GameInstallsTest, FirstInstallIsActiveWithProfileDefaultAndLaterOnesAreNot) {
  use_definition(definition());
  const fs::path folder = game_folder("GTA VI", {Parts{1, 0, 3, 0}, install_digest(1), BuildStatus::Unknown});
  host->candidates = {{dir.path() / "games" / "other", {}, InstallStore::Steam},
                      {dir.path() / "games" / "GTA VI/", {}, InstallStore::Epic}};
  host->documents = dir.path() / "Documents";

  const StoredInstall first = added(folder);
  EXPECT_EQ(first.id, "00000000000040008000000000000001");
  EXPECT_EQ(first.store, InstallStore::Epic);
  EXPECT_EQ(first.root, folder);
  EXPECT_EQ(first.staging_root, dir.path() / "libraries" / "GTA VI");
  EXPECT_EQ(first.documents_dir, dir.path() / "Documents");
  EXPECT_EQ(build_of(first), (BuildIdentity{Parts{1, 0, 3}, install_digest(1), BuildStatus::Prerelease}));
  EXPECT_EQ(first.last_seen_build, first.build_version);
  EXPECT_TRUE(first.is_active);
  EXPECT_EQ(first.added_at, clock->time);
  EXPECT_EQ(repo->get_install(first.id).value(), first);
  EXPECT_EQ(gsd->asked_game, "gta6");

  auto profiles = repo->list_profiles(first.id).value();
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].id, "00000000000040008000000000000002");
  EXPECT_EQ(profiles[0].name, "Default");
  EXPECT_TRUE(profiles[0].is_active);
  EXPECT_TRUE(profiles[0].entries.empty());
  EXPECT_EQ(profiles[0].created_at, clock->time);
  ASSERT_EQ(events->events.size(), 1u);
  EXPECT_EQ(events->events[0], CoreEvent(InstallAdded{first.id, profiles[0].id}));

  const StoredInstall second = added(game_folder("Second"));
  EXPECT_FALSE(second.is_active);
  EXPECT_EQ(second.store, InstallStore::Manual);
  EXPECT_TRUE(repo->get_install(first.id).value()->is_active);
  EXPECT_EQ(repo->list_profiles(second.id).value().size(), 1u);
}

TEST_F(GameInstallsTest, SameFolderInAnotherSpellingIsAlreadyAdded) {
  host->identities["/g/Game"] = BuildIdentity{};
  ASSERT_TRUE(add_game_install(ports(), fs::path("/g/Game")));
  for (const char* spelling : {"/g/Game/", "\\g\\Game", "/g/Game//"}) {
    host->identities[spelling] = BuildIdentity{};
    auto r = add_game_install(ports(), fs::path(spelling));
    ASSERT_FALSE(r) << spelling;
    EXPECT_EQ(r.error(), CoreError::conflict("This game folder was already added.")) << spelling;
  }
  // Letter case names another folder on Linux: a second install.
  host->identities["/g/game"] = BuildIdentity{};
  EXPECT_TRUE(add_game_install(ports(), fs::path("/g/game")));
  EXPECT_EQ(repo->list_installs().value().size(), 2u);
}

// A game folder reached under a second name (a link, a bind mount) is the folder already added:
// adding it again is refused, detection marks it, and a library folder inside it is refused.
TEST_F(GameInstallsTest, ASecondNameOfAnAddedFolderIsThatFolder) {
  const fs::path game = game_folder("GTA VI");
  fs::create_directories(game / "mods");
  fs::create_directories(dir.path() / "links");
  fs::create_directory_symlink(game, dir.path() / "links" / "gta");
  const StoredInstall stored = added(game);
  qv::testing::PrivateBindMount bound(game, dir.path() / "mnt" / "gta");

  std::vector<fs::path> names = {dir.path() / "links" / "gta"};
  if (bound.mounted()) {
    names.push_back(dir.path() / "mnt" / "gta");
  } else {
    std::cerr << "a bind mount is not tried: " << bound.why_not() << "\n";
  }
  for (const auto& name : names) {
    SCOPED_TRACE(name.string());
    host->identities[name.string()] = BuildIdentity{};
    auto again = add_game_install(ports(), name);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), CoreError::conflict("This game folder was already added."));

    host->candidates = {{name, {}, InstallStore::Steam}};
    const auto rows = detect_game_installs(ports()).value();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].already_added);

    EXPECT_EQ(check_library_folder(ports(), stored.id, name / "Library").error(),
              CoreError::validation(
                  "Pick a folder outside the game folder: game updates and file checks could delete the library."));
  }
  EXPECT_EQ(repo->list_installs().value().size(), 1u);
}

TEST_F(GameInstallsTest, IdentificationErrorIsReturnedAndNothingIsAdded) {
  auto r = add_game_install(ports(), dir.path() / "empty");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<error_kind::GameNotFound>());
  EXPECT_TRUE(repo->list_installs().value().empty());
  EXPECT_TRUE(events->events.empty());
}

TEST_F(GameInstallsTest, WithoutDefinitionDetectionAddingAndDescribingStillWork) {
  const fs::path folder = game_folder("GTA VI", {Parts{1, 0, 4}, std::nullopt, BuildStatus::Unknown});
  host->candidates = {{folder, {Parts{1, 0, 4}, std::nullopt, BuildStatus::Unknown}, InstallStore::Rockstar}};
  ASSERT_EQ(detect_game_installs(ports()).value().size(), 1u);
  const StoredInstall install = added(folder);
  EXPECT_EQ(build_of(install), (BuildIdentity{Parts{1, 0, 4}, std::nullopt, BuildStatus::Unknown}));
  const GameInstallView view = describe_game_install(ports(), install);
  EXPECT_FALSE(view.gsd_revision);
  EXPECT_FALSE(view.ready);
  EXPECT_EQ(view.build, (GameBuildState{"1.0.4", BuildStatus::Unknown}));
}

TEST_F(GameInstallsTest, DetectionMarksStoredFoldersAndMatchesBuilds) {
  use_definition(definition());
  const StoredInstall stored = added(game_folder("GTA VI"));
  host->candidates = {
      {dir.path() / "games" / "Other", {Parts{1, 0, 2, 0}, std::nullopt, BuildStatus::Unknown}, InstallStore::Steam},
      {fs::path(dir.path().string() + "/games/GTA VI/"), {std::nullopt, install_digest(0xAB), BuildStatus::Unknown},
       InstallStore::Rockstar},
      {fs::path(dir.path().string() + "/GAMES/gta vi"), {}, InstallStore::Steam},
  };
  const auto rows = detect_game_installs(ports()).value();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_FALSE(rows[2].already_added);
  EXPECT_EQ(rows[0], (DetectedInstall{(dir.path() / "games" / "Other").string(), false,
                                          GameBuildState{"1.0.2", BuildStatus::Known}, InstallStore::Steam}));
  EXPECT_TRUE(rows[1].already_added);
  EXPECT_EQ(rows[1].build, (GameBuildState{"1.0.2", BuildStatus::Known}));
  EXPECT_EQ(rows[1].store, InstallStore::Rockstar);
}

TEST_F(GameInstallsTest, DescribeFillsEveryField) {
  auto view_with_roots = definition();
  view_with_roots.roots["game"] = gsd::model::GsdRoot{"{gameRoot}", gsd::RootStrategy::FileOverlay, {}, {}, {}};
  use_definition(view_with_roots);
  StoredInstall install = added(game_folder("GTA VI"));
  install.last_seen_build = manifest::build_version_from_parts({1, 0, 2}).value();
  install.method_preference = DeployPreference::Copy;
  volumes->volumes = {{dir.path().string(), VolumeInfo{"/tmp", 5, true, true}}};
  game->running.insert(install.id);

  GameInstallView view = describe_game_install(ports(), install);
  EXPECT_EQ(volumes->probed, (std::vector<fs::path>{install.staging_root, install.root}));
  EXPECT_EQ(view.id, install.id);
  EXPECT_EQ(view.root, install.root.string());
  EXPECT_EQ(view.staging_root, install.staging_root.string());
  EXPECT_EQ(view.build, (GameBuildState{"1.0.4", BuildStatus::Known}));
  EXPECT_EQ(view.deploy_method, DeployPreference::Copy);
  EXPECT_TRUE(view.active);
  EXPECT_EQ(view.gsd_revision, 7u);
  EXPECT_EQ(view.previous_build, "1.0.2");
  EXPECT_FALSE(view.launch_method);
  EXPECT_EQ(view.staging_same_volume, SameVolume::Yes);
  EXPECT_TRUE(view.running);
  EXPECT_TRUE(view.ready);

  // The previous build equal to the current one after trailing zeros is not shown.
  install.last_seen_build = manifest::build_version_from_parts({1, 0, 4, 0}).value();
  EXPECT_FALSE(describe_game_install(ports(), install).previous_build);

  // Not ready: an unknown build, no resolved root, or a failing evaluation.
  install.build_status = BuildStatus::Unknown;
  EXPECT_FALSE(describe_game_install(ports(), install).ready);
  install.build_status = BuildStatus::Known;
  EXPECT_TRUE(describe_game_install(ports(), install).ready);
  use_definition(definition());
  EXPECT_FALSE(describe_game_install(ports(), install).ready);
  view_with_roots.roots["game"].path = "{gameRoot}/../elsewhere";
  use_definition(view_with_roots);
  EXPECT_FALSE(describe_game_install(ports(), install).ready);
  volumes->fail = true;
  EXPECT_EQ(describe_game_install(ports(), install).staging_same_volume, SameVolume::Unknown);
}

TEST_F(GameInstallsTest, GameStateAndUnknownIds) {
  const StoredInstall install = added(game_folder("GTA VI"));
  game->running.insert(install.id);
  EXPECT_EQ(get_game_state(ports(), install.id).value(),
            (GameState{install.id, true, GameBuildState{"1.0.4", BuildStatus::Unknown}}));
  for (auto r : {get_game_state(ports(), "nope").error(), set_active_game_install(ports(), "nope").error(),
                 remove_game_install(ports(), "nope").error(), refresh_install_build(ports(), "nope").error()}) {
    EXPECT_EQ(r, CoreError::not_found("Game install", "nope"));
  }
}

TEST_F(GameInstallsTest, RemovingTheActiveInstallActivatesTheOldestAndKeepsTheLibraryFolder) {
  std::vector<StoredInstall> installs;
  for (const char* name : {"A", "B", "C"}) {
    installs.push_back(added(game_folder(name)));
    clock->time += std::chrono::hours(1);
  }
  ASSERT_TRUE(set_active_game_install(ports(), installs[2].id));
  fs::create_directories(installs[2].staging_root / "v1");
  std::ofstream(installs[2].staging_root / "v1" / "mod.txt") << "keep";

  ASSERT_TRUE(remove_game_install(ports(), installs[1].id));  // inactive: no flag changes
  EXPECT_TRUE(repo->get_install(installs[2].id).value()->is_active);
  EXPECT_FALSE(repo->get_install(installs[0].id).value()->is_active);

  ASSERT_TRUE(remove_game_install(ports(), installs[2].id));
  EXPECT_TRUE(repo->get_install(installs[0].id).value()->is_active);
  EXPECT_FALSE(repo->get_install(installs[2].id).value());
  EXPECT_TRUE(repo->list_profiles(installs[2].id).value().empty());
  EXPECT_TRUE(fs::exists(installs[2].staging_root / "v1" / "mod.txt"));
}

TEST_F(GameInstallsTest, RemovingWhileModsAreDeployedIsRefused) {
  const StoredInstall install = added(game_folder("GTA VI"));
  DeployedState files;
  files.files[DeployTarget{TargetRoot::Game, "a.asi", "a.asi"}] = DeployedEntry{};
  // A kept backup alone still needs the restore that puts the game's own file back.
  DeployedState backups;
  backups.backups.push_back(BackupEntry{DeployTarget{TargetRoot::Game, "a.asi", "a.asi"}, "set-1", 4});
  for (const auto& state : {files, backups}) {
    deploy->deployed = state;
    auto r = remove_game_install(ports(), install.id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CoreError::conflict(
                             "Mods are still deployed to this game. Restore the vanilla game before removing it."));
  }
  deploy->deployed = DeployedState{};
  deploy->deployed_failure = CoreError::internal("journal unreadable");
  EXPECT_EQ(remove_game_install(ports(), install.id).error(), CoreError::internal("journal unreadable"));
  EXPECT_TRUE(repo->get_install(install.id).value());
}

TEST_F(GameInstallsTest, RefreshSavesAndEmitsOnlyWhatChanged) {
  use_definition(definition());
  const fs::path folder = game_folder("GTA VI");
  const StoredInstall install = added(folder);
  events->events.clear();

  // The same build: nothing saved, nothing emitted.
  host->identities[folder.string()] = BuildIdentity{Parts{1, 0, 4, 0}, install_digest(1), BuildStatus::Unknown};
  EXPECT_EQ(refresh_install_build(ports(), install.id).value(), install);
  EXPECT_TRUE(events->events.empty());

  // A new hash with the same version: saved, only the state event.
  host->identities[folder.string()] = BuildIdentity{Parts{1, 0, 4}, install_digest(2), BuildStatus::Unknown};
  auto rehashed = refresh_install_build(ports(), install.id).value();
  EXPECT_EQ(rehashed.exe_hash, install_digest(2));
  EXPECT_EQ(rehashed.last_seen_build, install.last_seen_build);
  EXPECT_EQ(repo->get_install(install.id).value(), rehashed);
  const BuildIdentity rehashed_build{Parts{1, 0, 4}, install_digest(2), BuildStatus::Known};
  ASSERT_EQ(events->events.size(), 1u);
  EXPECT_EQ(events->events[0], CoreEvent(GameStateChanged{install.id, rehashed_build, false}));
  events->events.clear();

  // A new version: the old one becomes the last seen build, BuildChanged comes first.
  host->identities[folder.string()] = BuildIdentity{Parts{1, 0, 3}, install_digest(3), BuildStatus::Unknown};
  game->running.insert(install.id);
  auto updated = refresh_install_build(ports(), install.id).value();
  const BuildIdentity new_build{Parts{1, 0, 3}, install_digest(3), BuildStatus::Prerelease};
  EXPECT_EQ(build_of(updated), new_build);
  EXPECT_EQ(updated.last_seen_build, manifest::build_version_from_parts({1, 0, 4}).value());
  EXPECT_EQ(repo->get_install(install.id).value(), updated);
  ASSERT_EQ(events->events.size(), 2u);
  EXPECT_EQ(events->events[0], CoreEvent(BuildChanged{install.id, rehashed_build, new_build}));
  EXPECT_EQ(events->events[1], CoreEvent(GameStateChanged{install.id, new_build, true}));

  host->identities.erase(folder.string());
  EXPECT_TRUE(refresh_install_build(ports(), install.id).error().is<error_kind::GameNotFound>());
}

// Each operation, failing at each repository call in turn, leaves the library as it was and emits
// nothing; the run past the last call succeeds.
TEST_F(GameInstallsTest, EachOperationFailingAtAnyRepositoryCallChangesNothing) {
  use_definition(definition());
  const StoredInstall a = added(game_folder("A"));
  clock->time += std::chrono::hours(1);
  const StoredInstall b = added(game_folder("B"));
  const fs::path c = game_folder("C");
  host->identities[b.root.string()] = BuildIdentity{Parts{1, 0, 3}, install_digest(9), BuildStatus::Unknown};

  using Op = std::function<bool(const CorePorts&)>;
  std::pair<const char*, Op> ops[] = {
      {"add", [&](const CorePorts& p) { return add_game_install(p, c).has_value(); }},
      {"activate", [&](const CorePorts& p) { return set_active_game_install(p, b.id).has_value(); }},
      {"refresh", [&](const CorePorts& p) { return refresh_install_build(p, b.id).has_value(); }},
      {"remove", [&](const CorePorts& p) { return remove_game_install(p, b.id).has_value(); }},
  };
  for (const auto& [name, op] : ops) {
    bool succeeded = false;
    for (int fail_at = 1; fail_at < 50 && !succeeded; ++fail_at) {
      const std::string before = test::snapshot(*repo);
      const auto stored_b = repo->get_install(b.id).value();
      events->events.clear();
      auto failing = std::make_shared<test::FailingRepo>(*repo, fail_at);
      if (op(ports_with(failing))) {
        succeeded = true;
        break;
      }
      EXPECT_EQ(test::snapshot(*repo), before) << name << " failing at call " << fail_at;
      EXPECT_EQ(repo->get_install(b.id).value(), stored_b) << name << " failing at call " << fail_at;
      EXPECT_TRUE(events->events.empty()) << name << " failing at call " << fail_at;
    }
    EXPECT_TRUE(succeeded) << name;
  }
  EXPECT_TRUE(repo->get_install(a.id).value()->is_active);
}

}  // namespace
}  // namespace qv::core
