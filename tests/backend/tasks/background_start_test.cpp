// The start-up checks and the start of background work over a real library and real snapshot
// files, with the core's fakes for the deploy engine and the game.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <thread>

#include <asio/post.hpp>

#include "core_ports_fixture.hpp"
#include "qv/backend/tasks/background_start.hpp"
#include "qv/core/deploy/deploy_service.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/store/library_db.hpp"

namespace qv::backend {
namespace {
namespace fs = std::filesystem;

// Recovery fails for the installs named.
class RecoveringDeploy final : public core::test::FakeDeployPort {
 public:
  std::set<std::string> failing;
  std::map<std::string, core_types::RecoveryOutcome> outcomes;
  std::vector<std::string> recovered;
  core_types::CoreResult<core_types::RecoveryOutcome> recover(const core_types::GameInstallRecord& install) override {
    recovered.push_back(install.id);
    if (failing.contains(install.id)) return std::unexpected(core_types::CoreError::internal("journal unreadable"));
    if (auto it = outcomes.find(install.id); it != outcomes.end()) return it->second;
    return core_types::RecoveryOutcome{};
  }
};

class BackgroundStart : public core::test::CorePortsTest {
 protected:
  void SetUp() override {
    CorePortsTest::SetUp();
    deploy = recovering;
    config.data_dir = dir.path() / "data";
    config.logs_dir = config.data_dir / "logs";
    fs::create_directories(config.data_dir);
  }
  std::shared_ptr<RealBackend> open_backend() {
    WiredServices wired;
    wired.library = db;
    wired.ports = ports();
    wired.deploy = std::make_shared<core::DeployService>(wired.ports);
    return std::make_shared<RealBackend>(config, std::nullopt, std::move(wired), nullptr);
  }
  void add_two_installs() {
    ASSERT_TRUE(repo->save_install(install("i1", true, store::test::time_at(9))));
    ASSERT_TRUE(repo->save_install(install("i2", false, store::test::time_at(10))));
    host->identities[(dir.path() / "game-i2").string()] = core_types::BuildIdentity{};
  }
  std::vector<std::string> lines(const platform::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& r : log.records()) {
      if (r.target != "qv_app::backend::real") continue;
      const std::string* install = r.field("install");
      out.push_back(r.message + (install ? " @" + *install : ""));
    }
    return out;
  }

  std::shared_ptr<RecoveringDeploy> recovering = std::make_shared<RecoveringDeploy>();
  shell_core::StartupConfig config;
};

TEST_F(BackgroundStart, EachInstallIsRecoveredThenItsBuildChecked) {
  add_two_installs();
  platform::LogCapture log;
  run_startup_checks_blocking(*open_backend());
  EXPECT_EQ(lines(log), (std::vector<std::string>{
                            "deploy recovery: NothingToDo @i1",
                            "build check failed: " + core_types::CoreError::game_not_found((dir.path() / "game-i1").string() +
                                                                                     ": none of GTA6.exe found")
                                                         .message() +
                                " @i1",
                            "deploy recovery: NothingToDo @i2",
                        }));
  EXPECT_EQ(store::list_snapshots(dir.path() / "library.db").size(), 1u);
  EXPECT_TRUE(fs::exists(config.data_dir / "deploy-journals.json"));
}

TEST_F(BackgroundStart, AFailedRecoveryStopsNothingElse) {
  add_two_installs();
  recovering->failing.insert("i1");
  // The outcome's texts are quoted with their escapes, so a reason with quotes or a line break
  // stays one readable log line.
  recovering->outcomes["i2"] = {core_types::RecoveryOutcome::Kind::RolledBack, "d\"2", 0, "disk \"full\"\nagain"};
  platform::LogCapture log;
  run_startup_checks_blocking(*open_backend());
  auto got = lines(log);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "deploy recovery failed: " + core_types::CoreError::internal("journal unreadable").message() + " @i1");
  EXPECT_TRUE(got[1].starts_with("build check failed: ")) << got[1];
  EXPECT_EQ(got[2], R"(deploy recovery: RolledBack { deploy: "d\"2", reason: "disk \"full\"\nagain" } @i2)");
  EXPECT_EQ(recovering->recovered, (std::vector<std::string>{"i1", "i2"}));
}

// The start-up checks leave the folders of game reports alone, wherever they lie.
TEST_F(BackgroundStart, TheChecksMoveNoGameReports) {
  const auto write = [](const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  };
  write(config.data_dir / "game-crashes" / "a.json", "old crash");
  write(config.data_dir / "game-sessions" / "c.json", "old session");
  platform::LogCapture log;
  run_startup_checks_blocking(*open_backend());
  EXPECT_TRUE(fs::exists(config.data_dir / "game-crashes" / "a.json"));
  EXPECT_TRUE(fs::exists(config.data_dir / "game-sessions" / "c.json"));
  EXPECT_FALSE(fs::exists(config.logs_dir / "game-crashes"));
  EXPECT_FALSE(fs::exists(config.logs_dir / "game-sessions"));
}

// The first start copies the library, even before a game install is added; later starts within a
// day of that copy add none, whatever was added meanwhile.
TEST_F(BackgroundStart, TheFirstStartSnapshotsTheLibraryThenOncePerDay) {
  platform::LogCapture log;
  run_startup_checks_blocking(*open_backend());
  EXPECT_FALSE(fs::exists(config.data_dir / "deploy-journals.json"));
  ASSERT_EQ(store::list_snapshots(dir.path() / "library.db").size(), 1u);
  add_two_installs();
  run_startup_checks_blocking(*open_backend());  // within a day of the last one
  EXPECT_EQ(store::list_snapshots(dir.path() / "library.db").size(), 1u);
  for (const auto& line : lines(log)) EXPECT_FALSE(line.starts_with("library.db snapshot failed")) << line;
}

TEST_F(BackgroundStart, RecoveryModeStartsNothingAndLogsNothing) {
  add_two_installs();
  auto failed = std::make_shared<RealBackend>(config, std::nullopt, LibraryFailure{"data folder x: y", false}, nullptr);
  platform::Runtime runtime(1, 1);
  int started = 0;
  platform::LogCapture log;
  start_background(failed, runtime, {[&](const RealBackendHandle&) { ++started; }});
  run_startup_checks_blocking(*failed);
  runtime.stop();
  EXPECT_EQ(started, 0);
  EXPECT_TRUE(log.records().empty());
  EXPECT_TRUE(recovering->recovered.empty());
  EXPECT_TRUE(store::list_snapshots(dir.path() / "library.db").empty());
}

TEST_F(BackgroundStart, AnOpenLibraryRunsTheChecksAndStartsEveryTask) {
  add_two_installs();
  platform::Runtime runtime(1, 1);
  std::vector<int> started;
  auto backend = open_backend();
  start_background(backend, runtime,
                   {[&](const RealBackendHandle& b) { started.push_back(b == backend ? 1 : -1); },
                    [&](const RealBackendHandle& b) { started.push_back(b == backend ? 2 : -2); }});
  // One blocking thread: work posted after the checks runs after them.
  std::promise<void> done;
  asio::post(runtime.blocking_executor(), [&] { done.set_value(); });
  done.get_future().wait();
  runtime.stop();
  EXPECT_EQ(started, (std::vector<int>{1, 2}));
  EXPECT_EQ(recovering->recovered, (std::vector<std::string>{"i1", "i2"}));
}

// The backend keeps no mark of having started: each call of start_background starts the checks and
// every task once more (the shell calls it once per process).
TEST_F(BackgroundStart, EveryCallStartsTheTasksAgain) {
  platform::Runtime runtime(1, 1);
  std::atomic<int> started{0};
  auto backend = open_backend();
  backend->attach_runtime(runtime);
  backend->add_background_task([&](const RealBackendHandle&) { ++started; });
  platform::run_sync(runtime, backend->start_background());
  platform::run_sync(runtime, backend->start_background());
  std::promise<void> done;
  asio::post(runtime.blocking_executor(), [&] { done.set_value(); });
  done.get_future().wait();
  runtime.stop();
  EXPECT_EQ(started, 2);
}

}  // namespace
}  // namespace qv::backend
