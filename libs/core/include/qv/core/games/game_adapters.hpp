#pragma once
// The core's game ports over the game library's host adapter and game port.

#include <memory>

#include "qv/core/games/game_ports.hpp"
#include "qv/game/game_port.hpp"
#include "qv/game/launch_types.hpp"

namespace qv::core {

class GameHostAdapter final : public GameHost {
 public:
  explicit GameHostAdapter(std::shared_ptr<game::GameHost> host) : host_(std::move(host)) {}
  std::vector<GameCandidate> detect() override;
  CoreResult<BuildIdentity> identify(const std::filesystem::path& folder) override;
  std::optional<std::filesystem::path> documents_dir() override;
  std::filesystem::path data_dir(const std::filesystem::path& folder) override;

 private:
  std::shared_ptr<game::GameHost> host_;
};

class GamePortAdapter final : public GamePort {
 public:
  explicit GamePortAdapter(std::shared_ptr<game::GamePort> port) : port_(std::move(port)) {}
  bool is_running(const StoredInstall& install) override;
  std::optional<std::filesystem::path> detect_launch_program(const StoredInstall& install,
                                                    const manifest::ManifestLaunchMethod& method) override;
  std::vector<std::uint8_t> evaluate_launch_checks(const StoredInstall& install,
                                                   const manifest::ManifestLaunchMethod& method,
                                                   const std::optional<std::string>& program) override;
  std::vector<game::LaunchIssue> launch_issues(const StoredInstall& install) override;
  CoreResult<std::string> check_launch_program(const LaunchBinding& binding, const std::string& program) override;
  CoreResult<void> launch_with_session(const StoredInstall& install, game::LaunchMode mode,
                                       const DeployedState& deployment, game::ExitCallback on_exit) override;

 private:
  std::shared_ptr<game::GamePort> port_;
};

InstallStore to_install_store(game::GameStore store);
game::GameStore to_game_store(InstallStore store);
// An executable's identification as the core's build, of unknown status.
BuildIdentity to_core_build(const game::BuildIdentity& identified);
// The game library's record of an install: its id, folder, store and bound launch method.
game::InstallRecord to_game_install_record(const StoredInstall& install);

}  // namespace qv::core
