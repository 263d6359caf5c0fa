#include "fake_launcher.hpp"

#include <gtest/gtest.h>

#include "qv/core/games/game_adapters.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"
#include "test_support.hpp"

namespace qv::core {

using namespace qv::core_types;
namespace {

TEST(GameAdapters, StoresMapBothWays) {
  const std::pair<InstallStore, game::GameStore> pairs[] = {
      {InstallStore::Steam, game::GameStore::Steam},
      {InstallStore::Epic, game::GameStore::Epic},
      {InstallStore::Rockstar, game::GameStore::Rockstar},
      {InstallStore::Manual, game::GameStore::Manual},
  };
  for (const auto& [core_store, game_store] : pairs) {
    EXPECT_EQ(to_game_store(core_store), game_store);
    EXPECT_EQ(to_install_store(game_store), core_store);
  }
}

// The running check of the game library reads the bound method's process names.
TEST(GameAdapters, InstallRecordCarriesTheBoundLaunchMethod) {
  StoredInstall install;
  install.id = "inst";
  install.root = "/games/GTA VI";
  install.store = InstallStore::Epic;
  EXPECT_FALSE(to_game_install_record(install).binding);

  LaunchBinding binding;
  binding.definition.name = "VAD-IROR";
  binding.definition.provides = {"script-hook"};
  binding.definition.launch.process_names = {"VadIror.exe"};
  binding.program = "/opt/vad/VadIror.exe";
  install.launch = binding;
  const game::InstallRecord record = to_game_install_record(install);
  EXPECT_EQ(record.id, "inst");
  EXPECT_EQ(record.root, install.root);
  EXPECT_EQ(record.store, game::GameStore::Epic);
  ASSERT_TRUE(record.binding);
  EXPECT_EQ(record.binding->method.name, "VAD-IROR");
  EXPECT_EQ(record.binding->method.provides, std::vector<std::string>{"script-hook"});
  EXPECT_EQ(record.binding->method.process_names, std::vector<std::string>{"VadIror.exe"});
  EXPECT_EQ(record.binding->program, std::filesystem::path("/opt/vad/VadIror.exe"));
}

class OneDefinition final : public game::DefinitionSource {
 public:
  game::DefinitionPtr gsd;
  game::DefinitionPtr current() const override { return gsd; }
};

// A start through the core's port: watched, with the exit hook handed to the launcher, refused while
// the game runs.
TEST(GameAdapters, ALaunchWithItsSessionIsWatchedAndRefusedWhileTheGameRuns) {
  game::testing::TempDir dir;
  game::testing::write_file(dir / "GTA VI/GTA6.exe", "MZ");
  auto definitions = std::make_shared<OneDefinition>();
  auto gsd = std::make_shared<game::Definition>();
  gsd->executables = {"GTA6.exe"};
  gsd->launch_modes["modded"].args = {};
  gsd->launch_modes["clean"].args = {};
  definitions->gsd = gsd;
  auto env = std::make_shared<game::testing::FakeEnv>();
  auto launcher = std::make_shared<game::testing::FakeLauncher>();
  auto service = std::make_shared<game::GameService>(env, definitions, launcher);
  GamePortAdapter port(std::make_shared<game::GamePort>(service));

  StoredInstall install;
  install.id = "inst";
  install.root = dir / "GTA VI";
  install.store = InstallStore::Manual;
  DeployedState deployment;
  deployment.install_id = "inst";
  bool ended = false;
  ASSERT_TRUE(port.launch_with_session(install, game::LaunchMode::Modded, deployment,
                                       [&](game::RunReport) { ended = true; }));
  ASSERT_EQ(launcher->starts.size(), 1u);
  EXPECT_TRUE(launcher->starts[0].observed);
  ASSERT_EQ(launcher->callbacks.size(), 1u);
  launcher->callbacks[0](game::RunReport{});
  EXPECT_TRUE(ended);

  env->process_list = {{"GTA6.exe", std::nullopt, 7}};
  auto refused = port.launch_with_session(install, game::LaunchMode::Clean, deployment, [](game::RunReport) {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<error_kind::GameRunning>());
  EXPECT_EQ(launcher->starts.size(), 1u);
}

}  // namespace
}  // namespace qv::core
