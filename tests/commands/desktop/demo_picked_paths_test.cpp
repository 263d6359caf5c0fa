// In demo mode the commands hold the page's paths to the same pick rule as the real backend: a
// folder or package the user did not pick never reaches the demo, which stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "dispatch_call.hpp"
#include "qv/backend/shared/random_id.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/desktop/path_rules.hpp"
#include "qv/commands/desktop/picked_paths.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/commands/library/install_commands.hpp"
#include "qv/commands/settings/game_commands.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::commands {
namespace {

namespace fs = std::filesystem;

struct DemoPickedPaths : ::testing::Test {
  void SetUp() override {
    fs::create_directories(dir);
    auto made = demo::DemoBackend::create(nullptr, dir / "demo", 0.0001, backend::DemoAuthMode::signed_in, runtime.executor());
    ASSERT_TRUE(made);
    demo = std::make_shared<demo::DemoBackend>(std::move(*made));
    state = std::make_unique<AppState>(shell_core::StartupConfig{}, demo);
    CommandTable table;
    add_game_commands(table, *state, rules);
    add_install_commands(table, *state);
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
  }
  void TearDown() override {
    runtime.stop();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  std::string call(std::string name, const fs::path& path) {
    return test_calls::dispatch_and_wait(*dispatcher, std::move(name),
                                         fmt::format(R"({{"path":{}}})", json::to_compact(json::JsonValue(path.string()))));
  }

  fs::path dir = fs::temp_directory_path() / backend::random_uuid("qv-demo-picks");
  platform::Runtime runtime{2, 1};
  PickedPaths picks{};
  PathRules rules{picks, [] { return std::vector<MountEntry>{}; }};
  std::shared_ptr<demo::DemoBackend> demo;
  std::unique_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
};

TEST_F(DemoPickedPaths, UnpickedPathsNeverReachTheDemo) {
  const fs::path game = dir / "GTA VI";
  fs::create_directories(game);
  std::ofstream(game / "GTAVI.exe") << "exe";
  const fs::path zip = dir / "plain.zip";
  std::ofstream(zip) << "not even a zip";

  const std::string refused = call("games_add", game);
  EXPECT_NE(refused.find("Choose the game folder again with the picker"), std::string::npos) << refused;
  EXPECT_EQ(demo->lock_state()->installs.size(), 1u);
  const std::string not_picked = call("install_file", zip);
  EXPECT_NE(not_picked.find("again with the picker"), std::string::npos) << not_picked;

  picks.remember_picked_path(game.string());
  const std::string added = call("games_add", "  " + game.string() + "  ");
  EXPECT_NE(added.find("\"ok\":true"), std::string::npos) << added;
  EXPECT_EQ(demo->lock_state()->installs.size(), 2u);
  // A picked file reaches the demo, which opens it for real.
  remember_picked_path(zip.string());
  const std::string opened = call("install_file", zip);
  EXPECT_NE(opened.find("ARCHIVE_INVALID"), std::string::npos) << opened;
}

}  // namespace
}  // namespace qv::commands
