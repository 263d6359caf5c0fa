// Steam: its roots (Linux folders, registry values of a Windows prefix, Program Files), the
// library folders each root lists, and the game's folders in those libraries.

#include <algorithm>

#include "detail/files.hpp"
#include "detail/text.hpp"
#include "qv/game/detect.hpp"
#include "qv/game/vdf.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::game {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDetectSteamLog = "qv_game::detect";

// A Steam file as parsed VDF; none when missing or not UTF-8 (silently) or unparsable (warning).
std::optional<VdfValue> read_vdf_file(const fs::path& file, const char* warning) {
    auto bytes = detail::read_whole_file(file);
    if (!bytes || !platform::is_valid_utf8(*bytes)) return std::nullopt;
    auto parsed = parse_vdf(*bytes);
    if (!parsed) {
        platform::log_warn(kDetectSteamLog, warning, {{"file", file.string()}, {"error", parsed.error().text()}});
        return std::nullopt;
    }
    return std::move(*parsed);
}

bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<fs::path> steam_roots(const SystemEnv& env) {
    std::vector<fs::path> roots;
    for (auto& native : env.native_steam_roots()) push_unique_path(roots, std::move(native));
    const std::pair<const char*, const char*> values[] = {
        {"HKCU\\Software\\Valve\\Steam", "SteamPath"},
        {"HKLM\\SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath"},
        {"HKLM\\SOFTWARE\\Valve\\Steam", "InstallPath"},
    };
    for (const auto& [key, name] : values) {
        auto text = env.read_registry(key, name);
        if (!text || platform::trim(*text).empty()) continue;
        std::replace(text->begin(), text->end(), '/', '\\');
        if (auto path = env.host_path(*text)) push_unique_path(roots, std::move(*path));
    }
    if (auto x86 = env.known_folder(KnownFolder::ProgramFilesX86)) push_unique_path(roots, *x86 / "Steam");
    std::erase_if(roots, [](const fs::path& root) { return !detail::is_directory(root / "steamapps"); });
    return roots;
}

std::vector<fs::path> steam_library_folders(const SystemEnv& env, const fs::path& root) {
    std::vector<fs::path> libraries{root};
    for (const fs::path& file : {root / "steamapps" / "libraryfolders.vdf", root / "config" / "libraryfolders.vdf"}) {
        auto doc = read_vdf_file(file, "unreadable libraryfolders.vdf");
        if (!doc) continue;
        const VdfValue* folders = doc->find("libraryfolders");
        if (folders == nullptr || !folders->is_object()) continue;
        for (const auto& entry : folders->entries()) {
            std::string text;
            if (entry.value.is_object()) {
                const VdfValue* path = entry.value.find("path");
                if (path == nullptr || !path->is_text()) continue;
                text = path->text();
            } else if (all_digits(entry.key)) {
                text = entry.value.text();
            } else {
                continue;
            }
            if (text.empty()) continue;
            if (auto path = env.host_path(text)) push_unique_path(libraries, std::move(*path));
        }
    }
    return libraries;
}

std::vector<fs::path> steam_candidates(const SystemEnv& env, const Definition& gsd) {
    std::vector<fs::path> out;
    if (!gsd.stores.steam) return out;
    const auto& steam = *gsd.stores.steam;
    const bool use_app_id = steam.app_id && !steam.app_id->empty();
    for (const auto& root : steam_roots(env)) {
        for (const auto& library : steam_library_folders(env, root)) {
            const fs::path apps = library / "steamapps";
            if (use_app_id) {
                if (auto doc = read_vdf_file(apps / ("appmanifest_" + *steam.app_id + ".acf"), "unreadable app manifest")) {
                    const VdfValue* state = doc->find("AppState");
                    const VdfValue* dir = state != nullptr ? state->find("installdir") : nullptr;
                    if (dir != nullptr && dir->is_text() && is_safe_folder_name(dir->text())) {
                        push_unique_path(out, apps / "common" / dir->text());
                    }
                }
            }
            for (const auto& name : steam.install_dir_names) {
                if (!is_safe_folder_name(name)) continue;
                const fs::path folder = apps / "common" / name;
                if (detail::is_directory(folder)) push_unique_path(out, folder);
            }
        }
    }
    return out;
}

}  // namespace qv::game
