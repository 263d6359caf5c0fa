// The demo's game installs over a fresh demo: detection, adding a real folder and a detectable
// one, removal and the active install, the deploy method and the library folder's check and move.
#include <gtest/gtest.h>

#include <filesystem>

#include "demo_event_log.hpp"
#include "demo_temp_folder.hpp"
#include "demo_operations_fixture.hpp"
#include "demo_test_backend.hpp"
#include "qv/backend/backend_records.hpp"
#include "qv/demo/demo_game_paths.hpp"

namespace qv::demo {
namespace {

using backend::ErrorCode;
using testing::DemoTempFolder;

// The fixture's demo data folder holds the seeded game folders.
const std::string kDataDir = "/nonexistent/quorvel-demo";
const std::string kEpicRoot = kDataDir + "/games/Epic Games/GTAVI";
const std::string kSteamRoot = kDataDir + "/games/Steam/steamapps/common/Grand Theft Auto VI";
const std::string kSteamStaging = kDataDir + "/QuorvelData/inst_steam";

struct DemoGamesTest : testing::DemoOperationsTest {

};

TEST(DemoGamePaths, IdsStagingRootsAndAbsoluteFolders) {
  EXPECT_EQ(demo_install_id(R"(D:\Games\GTA VI)"), "inst_c306016a8f");
  EXPECT_EQ(demo_install_id(R"(d:\games\gta vi)"), "inst_c306016a8f");
  EXPECT_EQ(trim_demo_folder("  D:\\Games\\GTA VI\\/ "), R"(D:\Games\GTA VI)");
  EXPECT_EQ(demo_staging_root(R"(d:\games)", "inst_1", "/data/demo"), R"(d:\QuorvelData\inst_1)");
  EXPECT_EQ(demo_staging_root(R"(\\server\share)", "inst_1", "/data/demo"), R"(C:\QuorvelData\inst_1)");
  EXPECT_EQ(demo_staging_root("/home/me/GTA VI", "inst_1", "/data/demo"), "/data/demo/QuorvelData/inst_1");
  for (std::string_view absolute : {R"(D:\Games)", "D:/Games", R"(\\server\share)", "/home/me/games"}) {
    EXPECT_TRUE(is_absolute_demo_folder(absolute)) << absolute;
  }
  // A drive root trims to "C:", which is no folder.
  for (std::string_view relative : {"", "games", "C:", R"(C:games)", R"(C:\)"}) {
    EXPECT_FALSE(is_absolute_demo_folder(trim_demo_folder(relative))) << relative;
  }
}

// The seeded folders are absolute paths of this system under the demo data folder, with no drive or
// other colon in any name, as the commands' path rules ask of a folder on this PC.
TEST(DemoGamePaths, SeededFoldersArePathsOfThisSystemUnderTheDemoData) {
  const DemoSeedFolders folders = demo_seed_folders("/home/me/.local/share/Quorvel/demo", "inst_steam");
  for (const std::string& folder : {folders.steam_root, folders.steam_staging, folders.epic_root}) {
    EXPECT_TRUE(folder.starts_with("/home/me/.local/share/Quorvel/demo/")) << folder;
    EXPECT_EQ(folder.find_first_of(":\\"), std::string::npos) << folder;
    EXPECT_TRUE(is_absolute_demo_folder(folder)) << folder;
  }
  EXPECT_EQ(folders.steam_staging, "/home/me/.local/share/Quorvel/demo/QuorvelData/inst_steam");
  EXPECT_FALSE(same_demo_folder(folders.steam_root, folders.epic_root));
}

// Only A-Z fold: folders told apart by the case of another letter are two installs with two ids.
TEST_F(DemoGamesTest, FoldersDifferingOnlyInTheCaseOfANonAsciiLetterAreTwoInstalls) {
  DemoTempFolder dir;
  const auto upper = dir / "\u00c9p\u00e9e";  // "Épée"
  const auto lower = dir / "\u00e9p\u00e9e";  // "épée"
  std::filesystem::create_directories(upper);
  std::filesystem::create_directories(lower);
  demo.lock_state()->installs.clear();

  EXPECT_FALSE(same_demo_folder(upper.string(), lower.string()));
  EXPECT_TRUE(same_demo_folder(R"(D:\Games\GTA VI)", R"(d:\games\gta vi)"));
  auto first = run(demo.games_add(upper.string()));
  ASSERT_TRUE(first) << first.error().message;
  auto second = run(demo.games_add(lower.string()));
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_NE(first->id, second->id);
  EXPECT_EQ(run(demo.games_list())->size(), 2u);
}

TEST_F(DemoGamesTest, DetectionListsTheAddedStoreInstallThenTheDetectableOne) {
  auto found = run(demo.games_detect());
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].store, backend::GameStore::Steam);
  EXPECT_TRUE((*found)[0].already_added);
  EXPECT_EQ((*found)[1].root, kEpicRoot);
  EXPECT_FALSE((*found)[1].already_added);
}

TEST_F(DemoGamesTest, RemovingTheOnlyInstallMakesItDetectableAgain) {
  demo.lock_state()->deployed = {};
  ASSERT_TRUE(run(demo.games_remove("inst_steam")));
  EXPECT_TRUE(run(demo.games_list())->empty());
  ASSERT_EQ(log->count<testing::LibraryChanged>(), 1u);
  EXPECT_EQ(log->all<testing::LibraryChanged>()[0].install_id, "");
  EXPECT_TRUE(log->all<testing::LibraryChanged>()[0].refs.empty());
  auto found = run(demo.games_detect());
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].root, kEpicRoot);
  EXPECT_EQ((*found)[1].store, backend::GameStore::Steam);
  EXPECT_FALSE((*found)[1].already_added);
}

TEST_F(DemoGamesTest, RemovalRefusals) {
  // Deployed mods keep the active install; a running game comes first; a running job blocks any
  // known install, and an unknown id is answered as unknown even then.
  const std::uint64_t deployed_count = demo.lock_state()->deployed.entries.size();
  ASSERT_GT(deployed_count, 0u);
  auto deployed = run(demo.games_remove("inst_steam"));
  ASSERT_FALSE(deployed);
  EXPECT_EQ(deployed.error().code, ErrorCode::Conflict);
  EXPECT_EQ(deployed.error().message, "Mods are still deployed to this game. Restore vanilla first, then remove it.");
  ASSERT_TRUE(deployed.error().details);
  EXPECT_EQ(*deployed.error().details, json::JsonValue(json::Object{{"deployedMods", json::JsonValue(deployed_count)}}));
  demo.lock_state()->game_running = true;
  EXPECT_EQ(run(demo.games_remove("inst_steam")).error().code, ErrorCode::GameRunning);
  {
    auto state = demo.lock_state();
    state->game_running = false;
    state->deployed = {};
    state->running_jobs = 1;
  }
  auto busy = run(demo.games_remove("inst_steam"));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().code, ErrorCode::Conflict);
  EXPECT_EQ(busy.error().message, "Wait for the running installs and deploys to finish.");
  EXPECT_EQ(run(demo.games_remove("nope")).error().code, ErrorCode::NotFound);
  {
    auto state = demo.lock_state();
    state->game_running = false;
    state->deployed = {};
    state->running_jobs = 0;
  }
  EXPECT_EQ(run(demo.games_remove("nope")).error(), (AppError{ErrorCode::NotFound, "Game install not found.", std::nullopt}));
  EXPECT_EQ(run(demo.games_list())->size(), 1u);
  EXPECT_EQ(log->count<testing::LibraryChanged>(), 0u);
}

TEST_F(DemoGamesTest, AddingARealFolderOnceInAnyLetterCase) {
  DemoTempFolder dir;
  const auto game = dir / "GTA VI";
  testing::write_demo_file(game / "GTAVI.exe", "exe");
  const auto bare = dir / "Empty Game";
  std::filesystem::create_directories(bare);
  demo.lock_state()->installs.clear();

  auto added = run(demo.games_add("  " + game.string() + "/ "));
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(added->root, game.string());
  EXPECT_EQ(added->id, demo_install_id(game.string()));
  EXPECT_EQ(added->store, backend::GameStore::Manual);
  EXPECT_EQ(added->build.status, backend::BuildStatus::Known);
  EXPECT_TRUE(added->ready);
  EXPECT_TRUE(added->active);
  EXPECT_EQ(added->deploy_method, backend::DeployMethodPreference::Hardlink);
  EXPECT_EQ(added->gsd_revision, 42u);
  EXPECT_EQ(added->staging_root, kDataDir + "/QuorvelData/" + added->id);

  std::string upper = game.string();
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto again = run(demo.games_add(upper));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, ErrorCode::Conflict);
  EXPECT_EQ(again.error().message, "This game folder is already added.");

  auto unknown = run(demo.games_add(bare.string()));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->build, (backend::GameBuildState{std::nullopt, backend::BuildStatus::Unknown}));
  EXPECT_FALSE(unknown->ready);
  EXPECT_FALSE(unknown->active);

  const auto missing = (dir / "missing").string();
  EXPECT_EQ(run(demo.games_add(missing)).error().message, "There's no folder at " + missing + ".");
  for (std::string bad : {"   ", "games/gta", R"(C:\)"}) {
    EXPECT_EQ(run(demo.games_add(bad)).error().message, "Pick the game's folder (an absolute path).") << bad;
  }
}

TEST_F(DemoGamesTest, AddingTheDetectableFolderTakesItsStoreWithoutTheDisk) {
  auto added = run(demo.games_add(kEpicRoot + "/"));
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(added->store, backend::GameStore::Epic);
  EXPECT_TRUE(added->ready);
  EXPECT_FALSE(added->active);
  EXPECT_EQ(added->staging_root, kDataDir + "/QuorvelData/" + added->id);
  EXPECT_EQ(run(demo.games_detect())->size(), 2u);  // Steam, and the Epic install now added
  EXPECT_TRUE((*run(demo.games_detect()))[1].already_added);

  // Setting it active tells the page; the game running refuses any id.
  auto active = run(demo.games_set_active(added->id));
  ASSERT_TRUE(active);
  EXPECT_TRUE(active->active);
  EXPECT_EQ(log->all<testing::LibraryChanged>().back().install_id, added->id);
  demo.lock_state()->game_running = true;
  EXPECT_EQ(run(demo.games_set_active("nope")).error().code, ErrorCode::GameRunning);
}

TEST_F(DemoGamesTest, DeployMethodChangesOfTheActiveInstallAreALibraryChange) {
  auto same = run(demo.games_set_deploy_method("inst_steam", backend::DeployMethodPreference::Hardlink));
  ASSERT_TRUE(same);
  EXPECT_EQ(log->count<testing::LibraryChanged>(), 0u);
  auto copy = run(demo.games_set_deploy_method("inst_steam", backend::DeployMethodPreference::Copy));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->deploy_method, backend::DeployMethodPreference::Copy);
  EXPECT_EQ(log->count<testing::LibraryChanged>(), 1u);
  demo.lock_state()->running_jobs = 1;
  EXPECT_EQ(run(demo.games_set_deploy_method("inst_steam", backend::DeployMethodPreference::Auto)).error().message,
            "Change the deploy method when the game is closed and no deploy is running.");
  EXPECT_EQ(run(demo.games_set_deploy_method("nope", backend::DeployMethodPreference::Auto)).error().code, ErrorCode::NotFound);
}

TEST_F(DemoGamesTest, LibraryFolderChecks) {
  demo.lock_state()->installs[0].staging_root = R"(D:\QuorvelData\inst_1)";
  struct Case {
    std::string path;
    std::string message;  // empty: accepted
  };
  const std::vector<Case> cases{
      {"", "Pick a folder on a local drive."},
      {"/", "Pick a folder on a local drive."},
      {"relative\\lib", "Pick a folder on a local drive."},
      {R"(D:\QuorvelData)", "Pick a folder outside the current library folder."},
      {R"(d:\quorveldata\INST_1\)", "Pick a folder outside the current library folder."},
      {kSteamRoot + "/lib", "Pick a folder outside the game folders and other libraries."},
      {kDataDir, "Pick a folder outside the game folders and other libraries."},
      {R"(D:\QuorvelData\inst_10)", ""},
      {"/home/me/quorvel-library", ""},
  };
  for (const auto& c : cases) {
    auto check = run(demo.games_staging_check("inst_steam", c.path));
    if (c.message.empty()) {
      ASSERT_TRUE(check) << c.path << ": " << check.error().message;
      EXPECT_EQ(check->from, R"(D:\QuorvelData\inst_1)");
      EXPECT_EQ(check->size_bytes, 1'929'379'840u);
      EXPECT_EQ(check->free_bytes, 227'633'266'688u);
      EXPECT_TRUE(check->redeploy);
    } else {
      ASSERT_FALSE(check) << c.path;
      EXPECT_EQ(check.error().message, c.message) << c.path;
    }
  }
  EXPECT_EQ(run(demo.games_staging_check("inst_steam", R"(E:\Lib)"))->same_volume, false);
  EXPECT_EQ(run(demo.games_staging_check("inst_steam", "/home/me/lib"))->same_volume, true);
}

TEST_F(DemoGamesTest, MovingTheLibraryFolderIsAJobThatRecordsTheNewFolder) {
  // Busy first: the seeded downloads are still running, whatever the id.
  EXPECT_EQ(run(demo.games_staging_move("nope", R"(E:\Lib)")).error().message,
            "Wait for the running downloads, installs and deploys to finish.");
  demo.lock_state()->downloads.clear();
  auto started = run(demo.games_staging_move("inst_steam", R"(  E:\Lib\ )"));
  ASSERT_TRUE(started) << started.error().message;
  auto finished = log->wait_finished(started->job_id);
  ASSERT_TRUE(finished && finished->ok);
  EXPECT_EQ(log->progress_of(started->job_id).back().total, 160u);
  auto installs = run(demo.games_list());
  EXPECT_EQ((*installs)[0].staging_root, R"(E:\Lib)");
  EXPECT_EQ((*installs)[0].staging_same_volume, false);
  EXPECT_NE((*installs)[0].staging_root, kSteamStaging);
}

}  // namespace
}  // namespace qv::demo
