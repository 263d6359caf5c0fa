#include "qv/game/game_port.hpp"

#include "qv/game/game_folders.hpp"
#include "qv/game/launch_checks.hpp"

namespace qv::game {

namespace fs = std::filesystem;

core_types::CoreResult<LaunchOutcome> GamePort::launch_watched(const InstallRecord& install, LaunchMode mode,
                                                         const DeploymentSnapshot* snapshot, ExitCallback on_exit) const {
    return launch_game(*service_, install, mode, snapshot, std::move(on_exit));
}

bool GamePort::is_running(const InstallRecord& install) const {
    service_->refresh_process_names(install);
    return service_->is_running(install.root);
}

std::vector<LaunchIssue> GamePort::launch_method_issues(const InstallRecord& install) const {
    service_->refresh_process_names(install);
    const DefinitionPtr gsd = service_->definition();
    if (!gsd || !install.binding) return {};
    return game::launch_method_issues(service_->env(), *gsd, install, *install.binding);
}

core_types::CoreResult<void> GamePort::check_launcher_program(const LaunchBinding& binding, std::string_view program) const {
    if (auto refusal = game::check_launch_program(binding, fs::path(program))) {
        return std::unexpected(core_types::CoreError::validation(*refusal));
    }
    return {};
}

std::optional<fs::path> GamePort::find_launcher_program(const LaunchBinding& binding,
                                                        std::string_view install_folder) const {
    return locate_launch_program(service_->env(), binding, fs::path(install_folder));
}

std::vector<std::uint8_t> GamePort::evaluate_launch_checks(const InstallRecord& install, const LaunchBinding& binding,
                                                           const std::optional<std::string>& program) const {
    std::optional<fs::path> path;
    if (program) path = fs::path(*program);
    return game::evaluate_launch_checks(service_->env(), install, binding, path);
}

std::optional<fs::path> GameHost::documents_dir() const {
    const DefinitionPtr gsd = service_->definition();
    if (!gsd) return std::nullopt;
    return resolve_documents_dir(service_->env(), gsd->roots);
}

fs::path GameHost::data_dir(const fs::path& install_folder) const {
    return mod_data_dir_ ? *mod_data_dir_ : default_mod_data_dir(install_folder);
}

}  // namespace qv::game
