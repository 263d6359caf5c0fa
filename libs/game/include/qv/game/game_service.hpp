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
#include "qv/game/definition_source.hpp"
#include "qv/game/detect.hpp"
#include "qv/game/identify.hpp"
#include "qv/game/launch_types.hpp"
#include "qv/game/process_launcher.hpp"
#include "qv/game/system_env.hpp"

namespace qv::game {

// What identification tells about an install's executable. The build's status is the core's
// to give, once the version is matched against the definition's builds.
struct BuildIdentity {
    // The executable's file version as build numbers; none when it has none, can't be read or
    // does not parse.
    std::optional<std::vector<std::uint32_t>> version;
    std::optional<core_types::Digest> exe_sha256;  // none when identification failed
    // The executable was located: true in everything the service returns, also when reading it
    // failed.
    bool exe_found = false;
    bool operator==(const BuildIdentity&) const = default;
};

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
