#include "qv/game/game_service.hpp"

#include "detail/text.hpp"
#include "qv/game/game_folders.hpp"
#include "qv/game/linux_env.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "qv/platform/log.hpp"

namespace qv::game {

namespace fs = std::filesystem;

namespace {
constexpr const char* kGameServiceLog = "qv_game::service";

}  // namespace

core_types::CoreError game_error_to_core(const GameError& error) {
    switch (error.kind()) {
        case GameError::Kind::Io:
            return core_types::CoreError::from_io_at_path(error.path().string(), error.io_error().code);
        case GameError::Kind::NotAGameFolder:
            return core_types::CoreError::game_not_found(error.path().string() + ": " + error.message());
        case GameError::Kind::NoDefinition: return core_types::CoreError::internal("game support definition not loaded");
        case GameError::Kind::AlreadyRunning: return core_types::CoreError::game_running();
        case GameError::Kind::Launch: return core_types::CoreError::internal(error.text());
        case GameError::Kind::NoWindowsRunner: return core_types::CoreError::conflict(error.text());
    }
    return core_types::CoreError::internal(error.text());
}

std::optional<std::vector<std::uint32_t>> parse_identified_version(const std::optional<std::string>& version) {
    if (!version) return std::nullopt;
    auto parsed = manifest::parse_build_version(*version);
    if (!parsed) return std::nullopt;
    return parsed->components();
}

GameService::GameService(std::shared_ptr<const SystemEnv> env, std::shared_ptr<const DefinitionSource> definitions,
                         std::shared_ptr<const ProcessLauncher> launcher)
    : env_(std::move(env)), definitions_(std::move(definitions)), launcher_(std::move(launcher)) {}

std::shared_ptr<GameService> GameService::create(std::shared_ptr<const DefinitionSource> definitions) {
    return std::make_shared<GameService>(std::make_shared<LinuxSystemEnv>(LinuxEnvConfig::from_environment()),
                                         std::move(definitions), std::make_shared<PosixProcessLauncher>());
}

std::vector<DetectedGame> GameService::detect() const {
    const DefinitionPtr gsd = definitions_->current();
    if (!gsd) {
        platform::log_warn(kGameServiceLog, "game detection skipped: no game support definition loaded");
        return {};
    }
    const auto documents = resolve_documents_dir(*env_, gsd->roots);
    std::vector<DetectedGame> out;
    for (auto& candidate : find_install_candidates(*env_, *gsd)) {
        DetectedGame game{candidate.root, BuildIdentity{std::nullopt, std::nullopt, true}, documents, candidate.store};
        if (auto id = identify_executable(identify_cache_, candidate.executable)) {
            game.build.version = parse_identified_version(id->version);
            game.build.exe_sha256 = id->sha256;
        } else {
            platform::log_warn(kGameServiceLog, "could not identify detected install",
                               {{"root", candidate.root.string()}, {"error", id.error().text()}});
        }
        out.push_back(std::move(game));
    }
    return out;
}

core_types::CoreResult<BuildIdentity> GameService::identify_install(const fs::path& install_folder) const {
    const DefinitionPtr gsd = definitions_->current();
    if (!gsd) return std::unexpected(game_error_to_core(GameError::no_definition()));
    auto id = identify_in_folder(identify_cache_, install_folder, *gsd);
    if (!id) return std::unexpected(game_error_to_core(id.error()));
    return BuildIdentity{parse_identified_version(id->version), id->sha256, true};
}

void GameService::refresh_process_names(const InstallRecord& install) {
    std::vector<std::string> names = install.binding ? install.binding->method.process_names : std::vector<std::string>{};
    const std::string key = install_key(install.root);
    std::lock_guard lock(process_names_mutex_);
    if (names.empty()) {
        process_names_.erase(key);
    } else {
        process_names_.insert_or_assign(key, std::move(names));
    }
}

bool GameService::is_running(const fs::path& install_folder) const {
    std::vector<std::string> method_names;
    {
        std::lock_guard lock(process_names_mutex_);
        if (auto it = process_names_.find(install_key(install_folder)); it != process_names_.end()) {
            method_names = it->second;
        }
    }
    if (!method_names.empty()) {
        for (const auto& process : env_->processes()) {
            for (const auto& name : method_names) {
                if (detail::ascii_iequals(process.name, name)) return true;
            }
        }
    }
    const DefinitionPtr gsd = definitions_->current();
    std::vector<std::string> names;
    if (!gsd) {
        names = default_executable_names();
    } else {
        names = gsd->process_names.empty() ? gsd->executables : gsd->process_names;
    }
    return !game_processes_in_folder(*env_, names, install_folder).empty();
}

}  // namespace qv::game
