#include <gtest/gtest.h>

#include "qv/core/game_adapters.hpp"

namespace qv::core {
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

}  // namespace
}  // namespace qv::core
