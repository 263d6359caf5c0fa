#pragma once
// Whether a launch method can start the game: its program, its issues and checks, the safety of
// the command its package builds, and the bootstrap a modded start runs.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/game/definition_source.hpp"
#include "qv/game/game_error.hpp"
#include "qv/game/launch_types.hpp"
#include "qv/game/system_env.hpp"

namespace qv::game {

// None when the program may serve; otherwise the refusal text.
std::optional<std::string> check_launch_program(const LaunchBinding& binding, const std::filesystem::path& program);
std::optional<std::filesystem::path> locate_launch_program(const SystemEnv& env, const LaunchBinding& binding,
                                                           const std::filesystem::path& install_folder);
std::vector<LaunchIssue> launch_method_issues(const SystemEnv& env, const Definition& gsd, const InstallRecord& install,
                                              const LaunchBinding& binding);
// One byte per check: 0 passed, 1 failed, 2 not evaluated.
std::vector<std::uint8_t> evaluate_launch_checks(const SystemEnv& env, const InstallRecord& install,
                                                 const LaunchBinding& binding,
                                                 const std::optional<std::filesystem::path>& program);
std::vector<LaunchIssue> launch_blockers(const SystemEnv& env, const Definition& gsd, const InstallRecord& install,
                                         const LaunchBinding& binding);
PlaceholderValues launch_placeholder_values(const SystemEnv& env, const Definition* gsd,
                                            const std::filesystem::path& install_folder,
                                            const std::optional<std::filesystem::path>& program);
std::vector<ProcessInfo> program_processes(const SystemEnv& env, const LaunchBinding& binding);

// Environment names a launch method's package may not set: the system's own variables (the
// Windows ones and the Linux loader's, Wine's and shells'), and the program's own QUORVEL_ ones.
bool is_reserved_launch_env_name(std::string_view name);
// The reason a built command may not run, or none: a reserved environment name, or a working
// folder outside the game folder and the program's folder.
std::optional<std::string> check_launch_command(const LaunchCommand& command, const PlaceholderValues& values);

// The bootstrap a start runs instead of the method's program, or none.
std::expected<std::optional<std::filesystem::path>, GameError> resolve_launch_bootstrap(
    const std::filesystem::path& install_folder, const std::optional<LaunchBinding>& binding, LaunchMode mode);
// That the bootstrap is exactly the file the install's last deployment placed there.
std::expected<void, GameError> check_launch_bootstrap(const InstallRecord& install, LaunchMode mode,
                                                      const DeploymentSnapshot* snapshot);
GameError bootstrap_error(const std::filesystem::path& bootstrap, std::string_view reason);

}  // namespace qv::game
