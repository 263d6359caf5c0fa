#pragma once
// Starting the game: through a store link, its executable, or its launch method, modded or clean.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qv/core_types/common/error.hpp"
#include "qv/game/game_service.hpp"
#include "qv/game/launch_types.hpp"

namespace qv::game {

struct StoreLink {
    std::string uri;
};
struct Executable {
    std::filesystem::path exe;
    std::vector<std::string> args;
    std::filesystem::path working_dir;
};
struct Method {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::filesystem::path working_dir;
    Environment env;
};
using LaunchPlan = std::variant<StoreLink, Executable, Method>;

core_types::CoreResult<LaunchOutcome> launch_game(GameService& service, const InstallRecord& install, LaunchMode mode,
                                            const DeploymentSnapshot* snapshot, ExitCallback on_exit);

std::expected<LaunchPlan, GameError> plan_store_or_direct(const Definition& gsd, GameStore store,
                                                          const std::filesystem::path& install_folder, LaunchMode mode,
                                                          const std::optional<std::string>& epic_app_name);
std::expected<LaunchPlan, GameError> plan_method_launch(const GameService& service, const Definition& gsd,
                                                        const InstallRecord& install, const LaunchBinding& binding,
                                                        LaunchMode mode);
std::expected<std::optional<std::uint32_t>, GameError> execute_launch_plan(const ProcessLauncher& launcher,
                                                                           const LaunchPlan& plan);

}  // namespace qv::game
