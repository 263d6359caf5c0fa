#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core_ports_fixture.hpp"
#include "qv/core/library/folder_copy.hpp"
#include "qv/core/library/library_bodies.hpp"
#include "qv/core/library/library_folder.hpp"

namespace qv::core {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The staging folders of the two versions, in the library folder.
const fs::path kC1 = "staging/alice/cars/1.0.0";
const fs::path kC2 = "staging/alice/cars/2.0.0";

// Install "i1" (active) with two versions staged in its library folder, and install "i2".
class LibraryFolderTest : public test::CorePortsTest {
 protected:
  void SetUp() override {
    CorePortsTest::SetUp();
    ASSERT_TRUE(repo->save_install(install("i1", true)));
    ASSERT_TRUE(repo->save_install(install("i2", false, test::time_at(10))));
    ASSERT_TRUE(repo->save_mod(mod("i1", "alice/cars")));
    put(staged("i1", "alice/cars", "c1", "1.0.0"));
    put(staged("i1", "alice/cars", "c2", "2.0.0"));
    std::ofstream(old_root() / kC2 / "big.bin", std::ios::binary) << std::string(100000, 'b');
    fs::create_directories(old_root() / "empty");
  }

  fs::path old_root() { return dir.path() / "staging-i1"; }
  StoredInstall i1() { return repo->get_install("i1").value().value(); }

  void expect_old_folder_intact() {
    EXPECT_EQ(read_text(old_root() / kC1 / "file.txt"), "x");
    EXPECT_EQ(read_text(old_root() / kC2 / "big.bin"), std::string(100000, 'b'));
  }
};

TEST_F(LibraryFolderTest, ProposedFoldersAreRefusedInOrder) {
  struct Case {
    fs::path folder;
    std::optional<CoreError> error;
  };
  const auto refused = [](std::string_view text) { return CoreError::validation(std::string(text)); };
  const Case cases[] = {
      {fs::path(), refused("Pick a folder for the library.")},
      {old_root(), refused("Pick a folder outside the current library folder.")},
      {old_root() / "sub", refused("Pick a folder outside the current library folder.")},
      {dir.path(), refused("Pick a folder outside the current library folder.")},
      {dir.path() / "game-i1" / "Library",
       refused("Pick a folder outside the game folder: game updates and file checks could delete the library.")},
      {dir.path() / "game-i2" / "x", refused("This folder belongs to another game install. Pick another one.")},
      {dir.path() / "staging-i2", refused("This folder belongs to another game install. Pick another one.")},
      // Another folder on Linux, however alike the name.
      {dir.path() / "STAGING-i2", std::nullopt},
      {dir.path() / "new-library", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = check_library_folder(ports(), "i1", c.folder);
    if (c.error) {
      ASSERT_FALSE(r) << c.folder;
      EXPECT_EQ(r.error(), *c.error) << c.folder;
    } else {
      EXPECT_TRUE(r) << c.folder << ": " << r.error().message();
    }
  }
  // A folder reached through a link lies where the link leads: behind one into the game folder, or
  // into another install's library, it is refused as that folder would be.
  fs::create_directories(dir.path() / "game-i1");
  fs::create_directories(dir.path() / "staging-i2");
  fs::create_directory_symlink(dir.path() / "game-i1", dir.path() / "game-link");
  fs::create_directory_symlink(dir.path() / "staging-i2", dir.path() / "other-library");
  EXPECT_EQ(check_library_folder(ports(), "i1", dir.path() / "game-link" / "Library").error(),
            refused("Pick a folder outside the game folder: game updates and file checks could delete the library."));
  EXPECT_EQ(check_library_folder(ports(), "i1", dir.path() / "other-library").error(),
            refused("This folder belongs to another game install. Pick another one."));

  game->running.insert("i1");
  EXPECT_EQ(check_library_folder(ports(), "i1", dir.path() / "new-library").error(), CoreError::game_running());
  EXPECT_EQ(validate_library_folder(ports(), i1(), dir.path() / "new-library").error(), CoreError::game_running());
  EXPECT_EQ(check_library_folder(ports(), "nope", dir.path() / "x").error(), CoreError::not_found("Game install", "nope"));
}

TEST_F(LibraryFolderTest, CheckReportsSpaceVolumeAndRedeployAndSurvivesAProbeFailure) {
  volumes->volumes = {{dir.path().string(), VolumeInfo{"/vol", 4096, true, true}}};
  const fs::path proposed = dir.path() / "new-library";
  EXPECT_EQ(check_library_folder(ports(), "i1", proposed).value(),
            (LibraryFolderCheck{old_root().string(), proposed.string(), SameVolume::Yes, 4096u, false}));

  deploy->deployed.backups = {BackupEntry{DeployTarget{TargetRoot::Game, "a.rpf", "a.rpf"}, "set-1", 4}};
  volumes->fail = true;
  EXPECT_EQ(check_library_folder(ports(), "i1", proposed).value(),
            (LibraryFolderCheck{old_root().string(), proposed.string(), SameVolume::Unknown, std::nullopt, true}));
  EXPECT_FALSE(fs::exists(proposed));
}

TEST_F(LibraryFolderTest, TheCopyIsCheckedAndThenTheLibraryPointsAtIt) {
  fs::create_symlink("c1/file.txt", old_root() / "link");
  const fs::path proposed = dir.path() / "moved" / "library";
  std::vector<std::uint64_t> progress;
  auto copy = copy_and_verify_folder(old_root(), proposed,
                                     [&](std::uint64_t done, std::uint64_t, const std::string&) { progress.push_back(done); });
  ASSERT_TRUE(copy) << copy.error().message();
  StoredInstall updated = i1();
  updated.staging_root = proposed;
  ASSERT_TRUE(record_library_folder_switch(*repo, updated, old_root(), proposed));
  EXPECT_EQ(i1(), updated);
  const auto versions = repo->list_install_versions("i1").value();
  ASSERT_EQ(versions.size(), 2u);
  for (const auto& v : versions) EXPECT_EQ(v.staging_path, proposed / "staging/alice/cars" / v.version.to_string());
  EXPECT_EQ(read_text(proposed / kC1 / "file.txt"), "x");
  EXPECT_EQ(read_text(proposed / kC2 / "big.bin"), std::string(100000, 'b'));
  EXPECT_EQ(fs::read_symlink(proposed / "link"), "c1/file.txt");
  EXPECT_TRUE(fs::is_directory(proposed / "empty"));
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));  // three files copied, then checked
  expect_old_folder_intact();  // the old copy is left for the caller to remove
}

TEST_F(LibraryFolderTest, ACopyThatCannotCompleteLeavesEverythingAsBefore) {
  const fs::path proposed = dir.path() / "new-library";
  fs::create_directories(proposed / kC2);
  std::ofstream(proposed / kC2 / "file.txt") << "mine";
  ASSERT_FALSE(copy_and_verify_folder(old_root(), proposed));
  expect_old_folder_intact();
  EXPECT_EQ(read_text(proposed / kC2 / "file.txt"), "mine");  // never replaced
  std::vector<fs::path> left;
  for (const auto& e : fs::recursive_directory_iterator(proposed)) left.push_back(e.path());
  EXPECT_EQ(left, (std::vector<fs::path>{proposed / "staging", proposed / "staging/alice", proposed / "staging/alice/cars",
                                          proposed / kC2, proposed / kC2 / "file.txt"}));
}

TEST_F(LibraryFolderTest, RecordingFailingAtAnyRepositoryCallLeavesTheLibraryAsBefore) {
  const fs::path proposed = dir.path() / "moved" / "library";
  StoredInstall updated = i1();
  updated.staging_root = proposed;
  bool succeeded = false;
  for (int fail_at = 1; fail_at < 50 && !succeeded; ++fail_at) {
    const std::string before = test::snapshot(*repo);
    test::FailingRepo failing(*repo, fail_at);
    auto r = record_library_folder_switch(failing, updated, old_root(), proposed);
    if (r) {
      succeeded = true;
      EXPECT_GT(fail_at, 1);
      break;
    }
    EXPECT_EQ(test::snapshot(*repo), before) << "failing at call " << fail_at;
  }
  EXPECT_TRUE(succeeded);
  EXPECT_EQ(i1().staging_root, proposed);
}

TEST_F(LibraryFolderTest, TheSwitchIsRefusedWhileModsAreDeployedOrTheFolderIsRefused) {
  const fs::path proposed = dir.path() / "moved" / "library";
  const std::string before = test::snapshot(*repo);
  const auto refused = [&](const std::string& install_id, const fs::path& folder) -> std::optional<CoreError> {
    auto r = switch_library_folder(ports(), install_id, folder);
    if (r) return std::nullopt;
    return r.error();
  };
  deploy->deployed.backups = {BackupEntry{DeployTarget{TargetRoot::Game, "a.rpf", "a.rpf"}, "set-1", 4}};
  EXPECT_EQ(refused("i1", proposed),
            CoreError::conflict("Mods are still deployed to this game. Restore the vanilla game before moving the "
                                "library folder."));
  deploy->deployed.backups.clear();
  EXPECT_EQ(refused("i1", dir.path() / "game-i1" / "Library"),
            CoreError::validation(
                "Pick a folder outside the game folder: game updates and file checks could delete the library."));
  EXPECT_EQ(refused("nope", proposed), CoreError::not_found("Game install", "nope"));
  EXPECT_EQ(test::snapshot(*repo), before);

  auto switched = switch_library_folder(ports(), "i1", proposed);
  ASSERT_TRUE(switched) << switched.error().message();
  EXPECT_EQ(switched->staging_root, proposed);
  EXPECT_EQ(i1(), *switched);
  const auto versions = repo->list_install_versions("i1").value();
  ASSERT_EQ(versions.size(), 2u);
  for (const auto& v : versions) EXPECT_EQ(v.staging_path, proposed / "staging/alice/cars" / v.version.to_string());
  expect_old_folder_intact();  // it records the switch; the files are the caller's
}

}  // namespace
}  // namespace qv::core

namespace qv::core {
namespace {

TEST(FolderCopy, ASpecialFileStopsTheCopyBeforeAnythingIsMadeAndAMissingFolderCopiesNothing) {
  const fs::path root = fs::temp_directory_path() / ("qv-folder-copy-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "from" / "a");
  std::ofstream(root / "from" / "a" / "f.txt") << "x";
  ASSERT_EQ(::mkfifo((root / "from" / "pipe").c_str(), 0600), 0);
  auto r = copy_and_verify_folder(root / "from", root / "to");
  ASSERT_FALSE(r);
  EXPECT_FALSE(fs::exists(root / "to"));
  EXPECT_TRUE(fs::exists(root / "from" / "a" / "f.txt"));

  auto none = copy_and_verify_folder(root / "missing", root / "to");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->files, 0u);
  EXPECT_FALSE(fs::exists(root / "to"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace qv::core
