#pragma once
// Whether a launch method can start the game: its program, its issues and checks, and the
// bootstrap a modded start runs.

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
// The binding's launch command for one mode, or why it cannot be built on this computer.
std::expected<LaunchCommand, LaunchTemplateFailure> build_method_command(const LaunchBinding& binding, LaunchMode mode,
                                                                         const PlaceholderValues& values);
// What the user is told of a launch command that cannot be built: the game executable missing, or
// any other failure.
std::string launch_command_failure_text(const LaunchBinding& binding, const LaunchTemplateFailure& failure);

// The bootstrap a start runs instead of the method's program, or none.
std::expected<std::optional<std::filesystem::path>, GameError> resolve_launch_bootstrap(
    const std::filesystem::path& install_folder, const std::optional<LaunchBinding>& binding, LaunchMode mode);
// That the bootstrap is exactly the file the install's last deployment placed there.
std::expected<void, GameError> check_launch_bootstrap(const InstallRecord& install, LaunchMode mode,
                                                      const DeploymentSnapshot* snapshot);
GameError bootstrap_error(const std::filesystem::path& bootstrap, std::string_view reason);

}  // namespace qv::game
