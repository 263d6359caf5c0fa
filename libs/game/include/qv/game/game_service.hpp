#pragma once
// The one object through which the rest of the system reaches the game: detection with
// identification, the build of an install, and whether the game of an install runs.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qv/core_types/common/digest.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/build_identity.hpp"
#include "qv/game/definition_source.hpp"
#include "qv/game/detect.hpp"
#include "qv/game/identify.hpp"
#include "qv/game/launch_types.hpp"
#include "qv/game/process_launcher.hpp"
#include "qv/game/system_env.hpp"

namespace qv::game {

// An identification carries no status of its own: it stays unknown until matched against the
// definition's builds. It is the core's record of that name (version, digest, status); the game
// layer's own description gives it version, digest and a flag that the executable was found,
// which is set in everything this service returns, so the flag is left out.
using BuildIdentity = core_types::BuildIdentity;

struct DetectedGame {
    std::filesystem::path root;
    BuildIdentity build;
    std::optional<std::filesystem::path> documents;
    GameStore store = GameStore::Manual;
};

class GameService {
public:
    GameService(std::shared_ptr<const SystemEnv> env, std::shared_ptr<const DefinitionSource> definitions,
                std::shared_ptr<const ProcessLauncher> launcher);
    // The Linux environment and launcher. (The wiring's account hands it a `BootstrapLauncher`
    // too; the game service's own rule, that it makes its launcher itself, is followed.)
    static std::shared_ptr<GameService> create(std::shared_ptr<const DefinitionSource> definitions);

    std::vector<DetectedGame> detect() const;
    core_types::CoreResult<BuildIdentity> identify_install(const std::filesystem::path& install_folder) const;
    bool is_running(const std::filesystem::path& install_folder) const;
    // Stores the process names of the install's launch method under its folder (none, or no
    // method, removes the entry).
    void refresh_process_names(const InstallRecord& install);

    const SystemEnv& env() const { return *env_; }
    const ProcessLauncher& launcher() const { return *launcher_; }
    DefinitionPtr definition() const { return definitions_->current(); }
    IdentifyCache& identify_cache() const { return identify_cache_; }

private:
    std::shared_ptr<const SystemEnv> env_;
    std::shared_ptr<const DefinitionSource> definitions_;
    std::shared_ptr<const ProcessLauncher> launcher_;
    mutable IdentifyCache identify_cache_;
    mutable std::mutex process_names_mutex_;
    std::map<std::string, std::vector<std::string>> process_names_;
};

// The conversion of a game error into the core's error.
core_types::CoreError game_error_to_core(const GameError& error);

// The version text of an identification as build numbers; none when it does not parse.
std::optional<std::vector<std::uint32_t>> parse_identified_version(const std::optional<std::string>& version);

}  // namespace qv::game
