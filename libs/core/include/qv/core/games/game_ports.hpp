#pragma once
// The core's ports to the game: the host that detects and identifies game folders, and the game
// interface that answers for one install. Adapters over the game library are in game_adapters.hpp.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qv/core_types/common/error.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/core_types/library/build_identity.hpp"
#include "qv/core_types/library/library_enums.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/game/launch_types.hpp"
#include "qv/game/run_report.hpp"

namespace qv::core {

using namespace qv::core_types;


// A game folder found by detection, with its identified build and where it was found.
struct GameCandidate {
  std::filesystem::path folder;
  BuildIdentity build;
  InstallStore store = InstallStore::Manual;
  bool operator==(const GameCandidate&) const = default;
};

class GameHost {
 public:
  virtual ~GameHost() = default;
  // The candidates in the order found; never fails.
  virtual std::vector<GameCandidate> detect() = 0;
  // The build of the game executable in a folder: Internal "game support definition not loaded"
  // while no definition is active, or GameNotFound when the executable cannot be found or identified.
  virtual CoreResult<BuildIdentity> identify(const std::filesystem::path& folder) = 0;
  // The game's documents folder, or none.
  virtual std::optional<std::filesystem::path> documents_dir() = 0;
  // The default library folder for a game folder; never fails.
  virtual std::filesystem::path data_dir(const std::filesystem::path& folder) = 0;
};

class GamePort {
 public:
  virtual ~GamePort() = default;
  // Whether a game process of this install runs; never fails.
  virtual bool is_running(const StoredInstall& install) = 0;
  // The same question where the launcher's files and the library folder ask it before a change.
  bool is_game_running(const StoredInstall& install) { return is_running(install); }
  // The program of a launch method found on this computer for the install, or none; never fails.
  // The game launch settings know it as detect_launch_program (and the check below as
  // check_launch_program); the game layer's port answers it with find_launcher_program, over
  // locate_launch_program, and the check with check_launcher_program, over check_launch_program.
  virtual std::optional<std::filesystem::path> detect_launch_program(const StoredInstall& install,
                                                            const manifest::ManifestLaunchMethod& method) {
    (void)install;
    (void)method;
    return std::nullopt;
  }
  // One status byte per launch check of the method, with that program: 0 met, 1 not met, other
  // values not known. Fewer bytes than checks leave the rest not known; never fails.
  virtual std::vector<std::uint8_t> evaluate_launch_checks(const StoredInstall& install,
                                                           const manifest::ManifestLaunchMethod& method,
                                                           const std::optional<std::string>& program) {
    (void)install;
    (void)method;
    (void)program;
    return {};
  }
  // The game layer's own blockers of a start of the install with its bound method; never fails.
  // The game layer's port answers it with launch_method_issues.
  virtual std::vector<game::LaunchIssue> launch_issues(const StoredInstall& install) {
    (void)install;
    return {};
  }
  // The program path to store for a binding, or the game layer's refusal of the program.
  virtual CoreResult<std::string> check_launch_program(const LaunchBinding& binding, const std::string& program) {
    (void)binding;
    return program;
  }
  // Starts the game of the install in the mode, right after the deploy (or restore) that gave
  // `deployment`; `on_exit` is called once when the started game has ended. Fails with the
  // game-running error while the game runs, and with the launcher's own errors. A port without a
  // launcher refuses. The game session's context, handed over here as `on_exit`, calls this
  // start `GamePort::launch`; play, which owns the call, names it as here. The game layer's port
  // answers it with launch_watched, given the deployment's snapshot and `on_exit`.
  virtual CoreResult<void> launch_with_session(const StoredInstall& install, game::LaunchMode mode,
                                               const DeployedState& deployment, game::ExitCallback on_exit) {
    (void)install;
    (void)mode;
    (void)deployment;
    (void)on_exit;
    return std::unexpected(CoreError::internal("this game port cannot start the game"));
  }
};

}  // namespace qv::core
