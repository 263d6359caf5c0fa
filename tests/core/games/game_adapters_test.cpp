#include "fake_launcher.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qv/core/games/game_adapters.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "repo_fixture.hpp"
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

// A launch method stored in the library comes back as it was when its package came in, and a
// variable name reserved since then (XDG_DATA_HOME has GStreamer load every library below the
// folder it names) is refused at the start, before anything runs; a name still allowed is set.
class StoredLaunchMethod : public store::test::RepoTest {};

TEST_F(StoredLaunchMethod, AVariableReservedSinceItCameInStopsTheStart) {
  const std::filesystem::path game = dir.path() / "GTA VI";
  game::testing::write_file(game / "GTA6.exe", "MZ");
  game::testing::write_file(game / "VadIror.exe", "MZ");
  auto definitions = std::make_shared<OneDefinition>();
  auto gsd = std::make_shared<game::Definition>();
  gsd->executables = {"GTA6.exe"};
  definitions->gsd = gsd;
  const struct {
    const char* name;
    bool started;
  } cases[] = {
      {"XDG_DATA_HOME", false},
      {"xdg_config_dirs", false},
      {"GST_PLUGIN_PATH", false},
      {"LD_AUDIT", false},
      {"LD_PRELOAD=", false},  // no name a manifest may hold
      {"DXVK_HUD", true},
  };
  for (const auto& c : cases) {
    StoredInstall saved = install("inst");
    saved.root = game;
    LaunchBinding binding;
    binding.definition.id = store::test::ref("vad/iror");
    binding.definition.name = "VAD-IROR";
    binding.definition.version = *platform::Version::parse("2.1.0");
    binding.definition.summary = "A launcher";
    binding.definition.builds = *manifest::GameBuilds::from_raw(std::vector<std::string>{});
    binding.definition.launch.program.file_names = {"VadIror.exe"};
    binding.definition.launch.env = {{c.name, "{gameRoot}/x"}};
    binding.program = (game / "VadIror.exe").string();
    saved.launch = binding;
    ASSERT_TRUE(repo->save_install(saved)) << c.name;
    auto stored = repo->get_install("inst");
    ASSERT_TRUE(stored && *stored && (*stored)->launch) << c.name;
    ASSERT_EQ((*stored)->launch->definition.launch.env.count(c.name), 1u) << c.name;

    auto env = std::make_shared<game::testing::FakeEnv>();
    auto launcher = std::make_shared<game::testing::FakeLauncher>();
    GamePortAdapter port(std::make_shared<game::GamePort>(std::make_shared<game::GameService>(env, definitions, launcher)));
    DeployedState deployment;
    deployment.install_id = "inst";
    auto started = port.launch_with_session(**stored, game::LaunchMode::Modded, deployment, [](game::RunReport) {});
    EXPECT_EQ(started.has_value(), c.started) << c.name;
    if (c.started) {
      ASSERT_EQ(launcher->starts.size(), 1u) << c.name;
      EXPECT_EQ(launcher->starts[0].env.at(c.name), (game / "x").string()) << c.name;
    } else {
      EXPECT_TRUE(launcher->starts.empty()) << c.name;
      if (!started) {
        EXPECT_NE(started.error().message().find(fmt::format("environment variable `{}`", c.name)), std::string::npos)
            << c.name << ": " << started.error().message();
      }
    }
  }
}

}  // namespace
}  // namespace qv::core
