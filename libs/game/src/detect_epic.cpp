// The Epic Games Launcher: its manifests in ProgramData, matched to the game by the definition.

#include <algorithm>

#include "detail/files.hpp"
#include "detail/text.hpp"
#include "qv/core_types/common/same_folder.hpp"
#include "qv/game/detect.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::game {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDetectEpicLog = "qv_game::detect";

std::string file_name_of(std::string_view path) {
    const auto sep = path.find_last_of("/\\");
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

bool nonempty_iequals(const std::optional<std::string>& wanted, const std::string& value) {
    return wanted && !wanted->empty() && detail::ascii_iequals(*wanted, value);
}

}  // namespace

std::optional<EpicManifest> read_epic_manifest(const fs::path& file) {
    auto bytes = detail::read_whole_file(file);
    if (!bytes || !platform::is_valid_utf8(*bytes)) return std::nullopt;
    std::string_view text = *bytes;
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto parsed = parse_epic_manifest(text);
    if (!parsed) {
        platform::log_warn(kDetectEpicLog, "unreadable Epic manifest", {{"file", file.string()}, {"error", parsed.error()}});
        return std::nullopt;
    }
    return std::move(*parsed);
}

std::vector<std::pair<fs::path, EpicManifest>> read_epic_manifests(const SystemEnv& env) {
    std::vector<std::pair<fs::path, EpicManifest>> out;
    auto data = env.known_folder(KnownFolder::ProgramData);
    if (!data) return out;
    const fs::path folder = *data / "Epic" / "EpicGamesLauncher" / "Data" / "Manifests";
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        const auto dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0) continue;
        if (detail::ascii_iequals(std::string_view(name).substr(dot + 1), "item")) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
    for (const auto& file : files) {
        if (auto manifest = read_epic_manifest(file)) out.emplace_back(file, std::move(*manifest));
    }
    return out;
}

bool epic_manifest_matches(const EpicManifest& m, const Definition& gsd) {
    if (!gsd.stores.epic) return false;
    const auto& epic = *gsd.stores.epic;
    const bool has_catalog = epic.catalog_item_id && !epic.catalog_item_id->empty();
    const bool has_app = epic.app_name && !epic.app_name->empty();
    if (has_catalog || has_app) {
        return nonempty_iequals(epic.catalog_item_id, m.catalog_item_id) || nonempty_iequals(epic.app_name, m.app_name) ||
               nonempty_iequals(epic.app_name, m.main_game_app_name);
    }
    const std::string exe = file_name_of(m.launch_executable);
    if (exe.empty()) return false;
    return std::any_of(gsd.executables.begin(), gsd.executables.end(),
                       [&](const std::string& name) { return detail::ascii_iequals(name, exe); });
}

std::vector<fs::path> epic_candidates(const SystemEnv& env, const Definition& gsd) {
    std::vector<fs::path> out;
    for (const auto& [file, m] : read_epic_manifests(env)) {
        if (m.incomplete_install || m.install_location.empty() || !epic_manifest_matches(m, gsd)) continue;
        if (auto path = env.host_path(m.install_location)) push_unique_path(out, std::move(*path));
    }
    return out;
}

std::optional<std::string> epic_app_name_for_install(const SystemEnv& env, const Definition& gsd, const fs::path& root) {
    for (const auto& [file, m] : read_epic_manifests(env)) {
        if (!epic_manifest_matches(m, gsd)) continue;
        auto location = env.host_path(m.install_location);
        if (!location || !core_types::same_folder(*location, root)) continue;
        if (!m.main_game_app_name.empty()) return m.main_game_app_name;
        if (!m.app_name.empty()) return m.app_name;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace qv::game
