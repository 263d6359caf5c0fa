#pragma once
// Finding installs of the game: Steam's library records, the Epic Games Launcher's manifests, the
// Rockstar registry value and default folders, each candidate accepted only when it holds one of
// the game's executables.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/game/definition_source.hpp"
#include "qv/game/game_error.hpp"
#include "qv/game/system_env.hpp"

namespace qv::game {

enum class GameStore : std::uint8_t { Steam, Epic, Rockstar, Manual };
std::string_view game_store_name(GameStore store);  // "Steam", "Epic", "Rockstar", "Manual"

struct InstallCandidate {
    std::filesystem::path root;
    std::filesystem::path executable;
    GameStore store = GameStore::Manual;
    bool operator==(const InstallCandidate&) const = default;
};

struct EpicManifest {
    std::string install_location;
    std::string catalog_item_id;
    std::string app_name;
    std::string main_game_app_name;
    std::string launch_executable;
    std::string display_name;
    bool incomplete_install = false;
};

// "GTA6.exe", "GTAVI.exe", "PlayGTAVI.exe": the names to use where no definition is at hand.
const std::vector<std::string>& default_executable_names();

std::vector<InstallCandidate> find_install_candidates(const SystemEnv& env, const Definition& gsd);
std::expected<std::filesystem::path, GameError> check_install_folder(const std::filesystem::path& root,
                                                                     const Definition& gsd);
std::optional<std::filesystem::path> find_game_executable(const std::filesystem::path& folder,
                                                          const std::vector<std::string>& executables);

std::vector<std::filesystem::path> steam_roots(const SystemEnv& env);
std::vector<std::filesystem::path> steam_library_folders(const SystemEnv& env, const std::filesystem::path& root);
std::vector<std::filesystem::path> steam_candidates(const SystemEnv& env, const Definition& gsd);

std::vector<std::pair<std::filesystem::path, EpicManifest>> read_epic_manifests(const SystemEnv& env);
std::optional<EpicManifest> read_epic_manifest(const std::filesystem::path& file);
bool epic_manifest_matches(const EpicManifest& manifest, const Definition& gsd);
std::vector<std::filesystem::path> epic_candidates(const SystemEnv& env, const Definition& gsd);

std::map<std::string, std::filesystem::path> known_folder_placeholders(const SystemEnv& env);
std::vector<std::filesystem::path> rockstar_candidates(const SystemEnv& env, const Definition& gsd);

// Appends unless an entry with the same install key is already there.
void push_unique_path(std::vector<std::filesystem::path>& list, std::filesystem::path path);

std::optional<std::string> epic_app_name_for_install(const SystemEnv& env, const Definition& gsd,
                                                     const std::filesystem::path& root);
std::string percent_encode(std::string_view text);

// A folder name taken from a store's record or the definition: not empty, not "." or "..", and
// without "/", "\" or ":".
bool is_safe_folder_name(std::string_view name);

}  // namespace qv::game

namespace qv::game {
// Reads the text of one Epic manifest (a JSON object; byte-order marks already removed). The
// error is the JSON reader's message.
std::expected<EpicManifest, std::string> parse_epic_manifest(std::string_view text);
}  // namespace qv::game
