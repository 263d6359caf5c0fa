// The demo's cache clearing and data-folder move over a demo whose data folder is a real
// temporary folder.
#include "demo_event_log.hpp"

#include <gtest/gtest.h>

#include "demo_temp_folder.hpp"
#include "demo_operations_fixture.hpp"
#include "demo_test_backend.hpp"
#include "qv/backend/backend_records.hpp"

namespace qv::demo {
namespace {

using backend::ErrorCode;
using testing::DemoTempFolder;

DemoDownload download_in(core_types::DownloadState state, std::string id) {
  DemoDownload download;
  download.id = std::move(id);
  download.state = state;
  return download;
}

// The data folder exists before the demo that keeps it.
struct DemoMaintenanceData {
  DemoTempFolder data;
};

struct DemoMaintenanceTest : DemoMaintenanceData, testing::DemoOperationsTest {
  DemoMaintenanceTest() : DemoOperationsTest(DemoAuthMode::signed_in, data.path()) {}
};

TEST_F(DemoMaintenanceTest, ClearingCachesForgetsFinishedDownloadsAndTheBuildFolder) {
  demo.lock_state()->downloads = {download_in(core_types::DownloadState::Downloading, "dl_run")};
  EXPECT_EQ(*run(demo.caches_clear()), 50'331'648u);
  ASSERT_EQ(log->count<testing::DownloadsChanged>(), 1u);
  EXPECT_EQ(log->all<testing::DownloadsChanged>()[0].items.size(), 1u);

  demo.lock_state()->downloads = {download_in(core_types::DownloadState::Done, "dl_done"),
                                  download_in(core_types::DownloadState::Paused, "dl_paused"),
                                  download_in(core_types::DownloadState::Cancelled, "dl_gone")};
  testing::write_demo_file(data / "studio/builds/a-1.0.0.qorv", std::string(1000, 'a'));
  EXPECT_EQ(*run(demo.caches_clear()), 75'497'472u + 1000u);
  EXPECT_FALSE(std::filesystem::exists(data / "studio/builds"));
  const auto queue = demo.lock_state()->downloads;
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].id, "dl_paused");
}

TEST_F(DemoMaintenanceTest, MovingTheDataFolderChecksTheTargetAndSimulatesTheCopy) {
  // The seeded downloads are still running.
  EXPECT_EQ(run(demo.data_dir_move((data / "elsewhere").string())).error().message,
            "Wait for the running downloads, installs and deploys to finish.");
  demo.lock_state()->downloads.clear();

  DemoTempFolder other;
  testing::write_demo_file(other / "full/file.txt", "x");
  std::filesystem::create_directories(other / "empty");
  struct Case {
    std::string path;
    ErrorCode code;
    std::string message;
  };
  const std::vector<Case> cases{
      {"relative/folder", ErrorCode::Validation, "Pick a folder (an absolute path)."},
      {data.path().string(), ErrorCode::Validation, "Pick a folder outside the current data folder."},
      {(data / "inside").string(), ErrorCode::Validation, "Pick a folder outside the current data folder."},
      {(other / "full").string(), ErrorCode::Conflict, "The target folder must be empty."},
  };
  for (const auto& c : cases) {
    auto moved = run(demo.data_dir_move(c.path));
    ASSERT_FALSE(moved) << c.path;
    EXPECT_EQ(moved.error().code, c.code) << c.path;
    EXPECT_EQ(moved.error().message, c.message) << c.path;
  }
  // A folder others may write to is refused by the real move only, which copies the data there.
  std::filesystem::create_directories(other / "shared");
  std::filesystem::permissions(other / "shared", std::filesystem::perms::all);
  for (const auto& target : {other / "empty", other / "new", other / "shared" / "Quorvel"}) {
    auto started = run(demo.data_dir_move("  " + target.string() + "  "));
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_TRUE(started->job_id.starts_with("job_"));
    auto finished = log->wait_finished(started->job_id);
    ASSERT_TRUE(finished && finished->ok);
    const auto progress = log->progress_of(started->job_id);
    EXPECT_EQ(progress.back().message, "Switching to " + target.string());
    EXPECT_EQ(progress.back().total, 164u);
  }
  EXPECT_EQ(demo.shared()->data_dir, data.path());
  EXPECT_FALSE(std::filesystem::exists(other / "new"));
}

}  // namespace
}  // namespace qv::demo
