// The library folder check of an install against a real library and real folders, with fakes for
// the volumes and the deploy engine.
#include <gtest/gtest.h>

#include <fstream>

#include "core_ports_fixture.hpp"
#include "qv/backend/library/staging_folder_check.hpp"

namespace qv::backend {
namespace {
namespace fs = std::filesystem;

class StagingFolderCheck : public core::test::CorePortsTest {
 protected:
  void SetUp() override {
    CorePortsTest::SetUp();
    auto i1 = install("i1", true);
    i1.staging_root = dir.path() / "Mods";
    ASSERT_TRUE(repo->save_install(i1));
    fs::create_directories(i1.staging_root / "v1" / "sub");
    std::ofstream(i1.staging_root / "v1" / "a.bin", std::ios::binary) << std::string(1000, 'a');
    std::ofstream(i1.staging_root / "v1" / "sub" / "b.bin", std::ios::binary) << std::string(24, 'b');
    // A linked folder is not entered: its files are not the library's.
    fs::create_directories(dir.path() / "outside");
    std::ofstream(dir.path() / "outside" / "huge.bin", std::ios::binary) << std::string(50000, 'h');
    fs::create_directory_symlink(dir.path() / "outside", i1.staging_root / "linked");
    link_size = fs::read_symlink(i1.staging_root / "linked").native().size();
    volumes->volumes[dir.path().string()] = core_types::VolumeInfo{"vol-a", 111, true, true};
  }
  std::expected<StagingCheck, AppError> check(const fs::path& target) { return check_staging_folder(ports(), "i1", target); }
  std::uintmax_t link_size = 0;
};

TEST_F(StagingFolderCheck, MeasuresTheLibraryAndTheTarget) {
  const fs::path target = dir.path() / "Mods2";  // beside "Mods", not inside it
  auto r = check(target);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->from, (dir.path() / "Mods").string());
  EXPECT_EQ(r->to, target.string());
  EXPECT_EQ(r->same_volume, true);
  EXPECT_EQ(r->free_bytes, 111u);
  EXPECT_EQ(r->size_bytes, 1024u + link_size);
  EXPECT_FALSE(r->redeploy);
  // The picked folder is probed for its free space, then it and the game folder for their volumes.
  const fs::path game = repo->get_install("i1").value()->root;
  EXPECT_EQ(volumes->probed, (std::vector<fs::path>{target, target, game}));
}

TEST_F(StagingFolderCheck, ATargetOnAnotherVolumeOrAnUnknownOne) {
  volumes->volumes["/mnt/other"] = core_types::VolumeInfo{"vol-b", 999, true, true};
  auto other = check("/mnt/other/library");
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_EQ(other->same_volume, false);
  EXPECT_EQ(other->free_bytes, 999u);
  auto unknown = check("/nowhere/library");
  ASSERT_TRUE(unknown) << unknown.error().message;
  EXPECT_FALSE(unknown->same_volume);
  EXPECT_FALSE(unknown->free_bytes);
}

TEST_F(StagingFolderCheck, DeployedModsMeanARedeploy) {
  const core_types::DeployTarget target{core_types::TargetRoot::Game, "x64/a.rpf", "x64/a.rpf"};
  struct Case {
    const char* what;
    void (*fill)(core_types::DeployedState&, const core_types::DeployTarget&, const fs::path&);
    bool redeploy;
  } cases[] = {
      {"nothing deployed", [](core_types::DeployedState&, const core_types::DeployTarget&, const fs::path&) {}, false},
      {"a deployed file",
       [](core_types::DeployedState& s, const core_types::DeployTarget& t, const fs::path&) { s.files[t] = core_types::DeployedEntry{}; },
       true},
      {"a kept backup only",
       [](core_types::DeployedState& s, const core_types::DeployTarget& t, const fs::path&) {
         s.backups.push_back(core_types::BackupEntry{t, "set-1", 4});
       },
       true},
  };
  for (const auto& c : cases) {
    core_types::DeployedState state;
    state.install_id = "i1";
    c.fill(state, target, dir.path() / "game-i1");
    deploy->deployed_by_install["i1"] = state;
    auto r = check(dir.path() / "new");
    ASSERT_TRUE(r) << c.what << ": " << r.error().message;
    EXPECT_EQ(r->redeploy, c.redeploy) << c.what;
  }
}

TEST_F(StagingFolderCheck, RefusedTargets) {
  fs::create_directories(dir.path() / "full");
  std::ofstream(dir.path() / "full" / "one.txt") << "x";
  fs::create_directories(dir.path() / "empty");
  fs::create_directory_symlink(dir.path() / "Mods", dir.path() / "via");
  // A link to itself: its file information cannot be read, so it is taken as a folder still to
  // be made (the move's own creation of it then fails).
  fs::create_symlink(dir.path() / "loop", dir.path() / "loop");
  struct Case {
    fs::path target;
    std::optional<AppError> error;
  } cases[] = {
      {dir.path() / "full", AppError{ErrorCode::Conflict, "The target folder must be empty.", {}}},
      {"relative/library", AppError{ErrorCode::Validation, "Pick a folder (an absolute path).", {}}},
      {dir.path() / "Mods" / "inner", AppError{ErrorCode::Validation, "Pick a folder outside the current library folder.", {}}},
      // Through a link into the library folder: the same refusal.
      {dir.path() / "via" / "inner", AppError{ErrorCode::Validation, "Pick a folder outside the current library folder.", {}}},
      {fs::path(), AppError{ErrorCode::Validation, "Pick a folder for the library.", {}}},
      {dir.path() / "empty", std::nullopt},
      {dir.path() / "not-yet", std::nullopt},
      {dir.path() / "loop", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = check(c.target);
    if (c.error) {
      ASSERT_FALSE(r) << c.target;
      EXPECT_EQ(r.error(), *c.error) << c.target;
    } else {
      EXPECT_TRUE(r) << c.target << ": " << r.error().message;
    }
  }
  auto missing = check_staging_folder(ports(), "nope", dir.path() / "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
}

}  // namespace
}  // namespace qv::backend

#include "qv/backend/real_backend/real_backend.hpp"

namespace qv::backend {
namespace {

TEST_F(StagingFolderCheck, MeasuredOnTheBlockingPoolAndRefusedInRecoveryMode) {
  platform::Runtime runtime(1, 1);
  WiredServices wired;
  wired.ports = ports();
  auto open = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, std::move(wired), nullptr);
  auto measured = platform::run_sync(runtime, measure_staging_folder(open, runtime, "i1", dir.path() / "new"));
  ASSERT_TRUE(measured) << measured.error().message;
  EXPECT_EQ(measured->size_bytes, 1024u + link_size);
  auto failed = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, LibraryFailure{"library.db: x", true},
                                              nullptr);
  auto refused = platform::run_sync(runtime, measure_staging_folder(failed, runtime, "i1", dir.path() / "new"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (AppError{ErrorCode::Internal, "The app couldn't open its library: library.db: x", {}}));
}

}  // namespace
}  // namespace qv::backend
