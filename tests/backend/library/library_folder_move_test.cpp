// The library-folder move over a real library, the real deploy engine and real folders: a rename on
// the same file system, a checked copy onto another one (/dev/shm, skipped where it is not a file
// system of its own), and the undo of a move whose later step failed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

#include "deploy_fixture.hpp"
#include "job_fixture.hpp"
#include "qv/backend/deploy/deploy_journal_folders.hpp"
#include "qv/backend/library/library_folder_move.hpp"
#include "qv/backend/settings/data_folder_checks.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {
namespace {

namespace fs = std::filesystem;

// A folder on another file system than `near`, removed at the end; none where there is no such
// place.
std::optional<fs::path> folder_elsewhere(const fs::path& near) {
  struct stat here{}, there{};
  if (::stat(near.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev) return std::nullopt;
  if (::access("/dev/shm", W_OK) != 0) return std::nullopt;
  static std::atomic<int> n{0};
  return fs::path("/dev/shm") / fmt::format("qv-library-move-{}-{}", ::getpid(), n++);
}

class LibraryMove : public core::test::DeployTest {
 protected:
  void SetUp() override {
    DeployTest::SetUp();
    add_version("ada/textures", "v1", {{"data/tex.rpf", "new textures"}, {"data/more/deep.rpf", "deeper"}});
    use_entries({entry("ada/textures", "v1")});
    data_dir = dir.path() / "data";
    fs::create_directories(data_dir);
    WiredServices wired;
    wired.ports = deploy_ports();
    wired.deploy = std::make_shared<core::DeployService>(wired.ports);
    backend = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, std::move(wired), sink);
    jobtest::run_jobs_on(backend, runtime, sleeper);
  }
  void TearDown() override {
    runtime.stop();
    sleeper->drop_all();
    if (elsewhere) fs::remove_all(*elsewhere);
  }

  JobResult move(const fs::path& to, const std::string& install_id = "i1",
                 MonotonicClock clock = steady_monotonic_clock()) {
    job = std::make_shared<JobContext>(fmt::format("job_{}", ++jobs), sink, JobKind::migrate, std::move(clock));
    return run_library_move_blocking(install_id, to, data_dir, backend, job);
  }
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& m : sink->messages_of(job->job_id())) {
      if (out.empty() || out.back() != m) out.push_back(m);
    }
    return out;
  }
  void deploy_now() { ASSERT_TRUE(core::DeployService(deploy_ports()).deploy_active_profile("i1", {}, no_cancel)); }
  fs::path recorded_folder() { return repo->get_install("i1").value()->staging_root; }
  fs::path recorded_version_path() { return repo->get_version("i1", "v1").value()->staging_path; }

  platform::Runtime runtime{2, 2};
  std::shared_ptr<jobtest::RecordingJobSink> sink = std::make_shared<jobtest::RecordingJobSink>();
  std::shared_ptr<jobtest::ManualSleeper> sleeper = std::make_shared<jobtest::ManualSleeper>();
  std::shared_ptr<RealBackend> backend;
  JobContextHandle job;
  int jobs = 0;
  fs::path data_dir;
  std::optional<fs::path> elsewhere;
};

TEST_F(LibraryMove, OnTheSameFileSystemTheFolderIsRenamedAndTheAutomaticDeployFollows) {
  const fs::path old_folder = game_install.staging_root;
  const fs::path to = dir.path() / "moved" / "library";
  platform::LogCapture log;
  ASSERT_TRUE(move(to));
  EXPECT_EQ(messages(), std::vector<std::string>{"Library folder moved"});
  EXPECT_FALSE(fs::exists(old_folder));
  EXPECT_EQ(core::test::read_file(to / "staging/ada/textures/1.0.0/data/tex.rpf"), "new textures");
  EXPECT_EQ(recorded_folder(), to);
  EXPECT_EQ(recorded_version_path(), to / "staging/ada/textures/1.0.0");
  EXPECT_EQ(sink->library_changes, (std::vector<std::pair<std::string, std::vector<std::string>>>{{"i1", {}}}));
  EXPECT_EQ(core::test::read_file(data_dir / kDeployJournalsFile).find(to.string()) != std::string::npos, true);
  // The current install's move held the automatic deploy and asks for one at its end.
  EXPECT_EQ(backend->auto_deploy().generation(), 1u);
  EXPECT_EQ(backend->auto_deploy().in_flight(), 0u);
  bool logged = false;
  for (const auto& r : log.records()) {
    if (r.message != "library folder moved") continue;
    logged = true;
    EXPECT_EQ(r.target, "qv_app::backend::real::staging");
    EXPECT_EQ(*r.field("from"), old_folder.string());
    EXPECT_EQ(*r.field("to"), to.string());
  }
  EXPECT_TRUE(logged);
}

TEST_F(LibraryMove, DeployedModsLeaveTheGameAndComeBackFromTheNewFolder) {
  deploy_now();
  const fs::path to = dir.path() / "library-2";
  ASSERT_TRUE(move(to));
  const auto seen = messages();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), "Removing the deployed mods from the game");
  EXPECT_NE(std::find(seen.begin(), seen.end(), "Deploying the mods again"), seen.end());
  EXPECT_EQ(seen.back(), "Library folder moved");
  EXPECT_EQ(core::test::read_file(in_game("Data/tex.rpf")), "new textures");
  EXPECT_EQ(backend->auto_deploy().generation(), 0u);  // deployed again: nothing more to ask for
}

TEST_F(LibraryMove, AFailedRecordAfterARenameMovesTheFolderBack) {
  const fs::path old_folder = game_install.staging_root;
  game->running.insert("i1");  // the record refuses while the game runs
  const fs::path to = dir.path() / "library-3";
  auto result = move(to);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::GameRunning);
  EXPECT_FALSE(fs::exists(to));
  EXPECT_EQ(core::test::read_file(old_folder / "staging/ada/textures/1.0.0/data/tex.rpf"), "new textures");
  EXPECT_EQ(recorded_folder(), old_folder);
  EXPECT_EQ(backend->auto_deploy().in_flight(), 0u);
}

TEST_F(LibraryMove, AFileThePlayerPutsInTheTargetWhileTheModsLeaveTheGameStopsTheMoveAndStays) {
  deploy_now();
  const fs::path old_folder = game_install.staging_root;
  const fs::path to = dir.path() / "library-5";
  fs::create_directories(to);  // empty when the operation looked at it
  std::atomic<bool> written{false};
  sink->on_progress = [&](const JobProgress& p) {
    if (p.message == "Removing the deployed mods from the game" && !written.exchange(true)) {
      core::test::write_file(to / "notes.txt", "the player's own");
    }
  };
  auto result = move(to);
  ASSERT_TRUE(written);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::Conflict);
  EXPECT_EQ(result.error().message, "The target folder must be empty.");
  EXPECT_EQ(core::test::read_file(to / "notes.txt"), "the player's own");
  EXPECT_FALSE(fs::exists(to / "staging"));
  EXPECT_EQ(recorded_folder(), old_folder);
  EXPECT_EQ(core::test::read_file(old_folder / "staging/ada/textures/1.0.0/data/tex.rpf"), "new textures");
  EXPECT_EQ(core::test::read_file(in_game("Data/tex.rpf")), "new textures");  // deployed again
}

TEST_F(LibraryMove, AMissingOldFolderGivesAnEmptyNewOne) {
  fs::remove_all(game_install.staging_root);
  const fs::path to = dir.path() / "library-4";
  platform::LogCapture log;
  ASSERT_TRUE(move(to));
  EXPECT_TRUE(fs::is_directory(to));
  EXPECT_TRUE(fs::is_empty(to));
  EXPECT_EQ(recorded_folder(), to);
  for (const auto& r : log.records()) EXPECT_NE(r.level, platform::LogLevel::warn) << r.message;
}

TEST_F(LibraryMove, AnotherInstallsMoveTakesNoHoldAndAsksForNoDeploy) {
  auto other = install("i2");
  ASSERT_TRUE(repo->save_install(other));
  core::test::write_file(other.staging_root / "staging/x/a.txt", "a");
  ASSERT_TRUE(move(dir.path() / "library-i2", "i2"));
  EXPECT_EQ(backend->auto_deploy().generation(), 0u);
  EXPECT_EQ(backend->auto_deploy().handled(), 0u);
  EXPECT_EQ(repo->get_install("i2").value()->staging_root, dir.path() / "library-i2");
  EXPECT_EQ(recorded_folder(), game_install.staging_root);
}

TEST_F(LibraryMove, OntoAnotherFileSystemTheCopyIsCheckedAndTheOldFolderRemoved) {
  elsewhere = folder_elsewhere(dir.path());
  if (!elsewhere) GTEST_SKIP() << "no second file system to move onto";
  const fs::path old_folder = game_install.staging_root;
  const std::uint64_t bytes = folder_size(old_folder);
  ASSERT_TRUE(move(*elsewhere));
  const auto progress = sink->progress_of(job->job_id());
  std::vector<JobProgress> copying;
  for (const auto& p : progress) {
    if (p.message == "Moving the library folder") copying.push_back(p);
  }
  ASSERT_FALSE(copying.empty());
  EXPECT_EQ(copying.back().total, bytes);
  EXPECT_EQ(copying.back().done, bytes);
  EXPECT_EQ(messages(), (std::vector<std::string>{"Moving the library folder", "Removing the old library folder",
                                                  "Library folder moved"}));
  EXPECT_FALSE(fs::exists(old_folder));
  EXPECT_EQ(core::test::read_file(*elsewhere / "staging/ada/textures/1.0.0/data/more/deep.rpf"), "deeper");
  EXPECT_EQ(recorded_folder(), *elsewhere);
}

TEST_F(LibraryMove, TheCopysProgressIsTheBytesCopiedAfterEachFile) {
  elsewhere = folder_elsewhere(dir.path());
  if (!elsewhere) GTEST_SKIP() << "no second file system to move onto";
  const fs::path old_folder = game_install.staging_root;
  std::multiset<std::uint64_t> sizes;
  for (const auto& entry : fs::recursive_directory_iterator(old_folder)) {
    if (entry.is_regular_file() && !entry.is_symlink()) sizes.insert(entry.file_size());
  }
  const std::uint64_t bytes = folder_size(old_folder);
  ASSERT_GE(sizes.size(), 2u);
  // A clock a second further on at every reading: the throttle lets every report through.
  auto now = std::make_shared<MonotonicTime>();
  ASSERT_TRUE(move(*elsewhere, "i1", [now] { return *now += std::chrono::seconds(1); }));
  std::vector<std::uint64_t> done;
  for (const auto& p : sink->progress_of(job->job_id())) {
    if (p.message != "Moving the library folder") continue;
    EXPECT_EQ(p.total, bytes);
    done.push_back(p.done);
  }
  // One report per file copied, each one file's size further on, the last one all of it: the
  // check of the copy that follows moves nothing on.
  ASSERT_EQ(done.size(), sizes.size());
  std::uint64_t before = 0;
  for (const std::uint64_t d : done) {
    ASSERT_GT(d, before);
    auto size = sizes.find(d - before);
    ASSERT_NE(size, sizes.end()) << d;
    sizes.erase(size);
    before = d;
  }
  EXPECT_EQ(before, bytes);
}

TEST_F(LibraryMove, ACopyThatMissesAByteIsRefusedAndTheModsComeBackFromTheOldFolder) {
  elsewhere = folder_elsewhere(dir.path());
  if (!elsewhere) GTEST_SKIP() << "no second file system to move onto";
  deploy_now();
  const fs::path old_folder = game_install.staging_root;
  // A file that reaches the old folder while the copy runs is not in the copy.
  std::atomic<bool> written{false};
  sink->on_progress = [&](const JobProgress& p) {
    if (p.message == "Moving the library folder" && !written.exchange(true)) core::test::write_file(old_folder / "late.txt", "x");
  };
  auto result = move(*elsewhere);
  ASSERT_FALSE(result);
  // The new folder's size comes first; the old folder held the one late byte more.
  unsigned long long copied = 0, original = 0;
  ASSERT_EQ(std::sscanf(result.error().message.c_str(), "The copy of the library folder is incomplete (%llu of %llu bytes).",
                        &copied, &original),
            2)
      << result.error().message;
  EXPECT_EQ(copied + 1, original);
  EXPECT_EQ(result.error().code, ErrorCode::Internal);
  EXPECT_FALSE(fs::exists(*elsewhere));
  EXPECT_EQ(recorded_folder(), old_folder);
  EXPECT_EQ(core::test::read_file(in_game("Data/tex.rpf")), "new textures");  // deployed again
  const auto seen = messages();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "Deploying the mods again"), seen.end());
}

}  // namespace
}  // namespace qv::backend
