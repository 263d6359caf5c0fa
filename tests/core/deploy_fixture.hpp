// A game install over temp folders for the deploy tests: the real library, the real deploy engine
// over a game folder with two original files, a definition with a game and a mods root, volumes
// that allow links, and packages staged as files in their version folders.
#pragma once

#include <atomic>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_ports_fixture.hpp"
#include "qv/core/deploy/deploy_planner.hpp"
#include "qv/core/deploy/deploy_service.hpp"
#include "qv/core/library/library_service.hpp"
#include "qv/deploy/port.hpp"

namespace qv::core::test {

class GameNeverRunning : public deploy::GameRunningProbe {
 public:
  bool is_game_running(const deploy::InstallContext&) override;
};

std::string read_file(const std::filesystem::path& path);

void write_file(const std::filesystem::path& path, std::string_view text);

Digest sha256_of(std::string_view text);

// A manifest of `reference` at `version` whose files under "data/" go to the game folder's "Data/".
manifest::Manifest package_manifest(std::string_view reference, std::string_view version,
                                    std::string_view kind = "asset-pack",
                                    std::string_view install = R"([{"from":"data/","to":"game:/Data/"}])");

class DeployTest : public CorePortsTest {
 protected:
  DeployTest();
  ~DeployTest() override;
  void SetUp() override;

  CorePorts deploy_ports();
  DeployService service();

  // Stages a version of the mod with the given files below "data/" in its staging folder (staged_at)
  // and records it.
  StoredVersion add_version(std::string_view reference, const std::string& version_id, std::string_view version_text,
                            std::initializer_list<std::pair<std::string, std::string>> files,
                            manifest::Manifest manifest);
  StoredVersion add_version(std::string_view reference, const std::string& version_id,
                            std::initializer_list<std::pair<std::string, std::string>> files);

  // The active profile's entries become `entries` (enabled, in this order).
  void use_entries(std::vector<ProfileEntry> entries);

  CoreResult<DeploymentPlan> plan();

  std::filesystem::path in_game(std::string_view relative) const;

  std::shared_ptr<deploy::EngineDeployPort> engine =
      deploy::new_deploy_port(std::make_shared<GameNeverRunning>());
  StoredInstall game_install;
  StoredProfile active;
  std::map<std::string, std::filesystem::path> staged_at;  // each version's staging folder, by version id
  CancelToken no_cancel = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace qv::core::test
