// The Rockstar store: its registry value and the definition's default folders.

#include "qv/game/detect.hpp"
#include "qv/gsd/eval.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::game {

namespace fs = std::filesystem;

std::map<std::string, fs::path> known_folder_placeholders(const SystemEnv& env) {
    const std::pair<const char*, KnownFolder> names[] = {
        {"programFiles", KnownFolder::ProgramFiles}, {"programFilesX86", KnownFolder::ProgramFilesX86},
        {"programData", KnownFolder::ProgramData},   {"documents", KnownFolder::Documents},
        {"localAppData", KnownFolder::LocalAppData}, {"appData", KnownFolder::AppData},
    };
    std::map<std::string, fs::path> out;
    for (const auto& [name, kind] : names) {
        if (auto folder = env.known_folder(kind)) out.emplace(name, std::move(*folder));
    }
    return out;
}

std::vector<fs::path> rockstar_candidates(const SystemEnv& env, const Definition& gsd) {
    std::vector<fs::path> out;
    if (!gsd.stores.rockstar) return out;
    const auto& rockstar = *gsd.stores.rockstar;
    if (rockstar.registry_key && rockstar.registry_value) {
        if (auto text = env.read_registry(*rockstar.registry_key, *rockstar.registry_value)) {
            std::string_view value = platform::trim(*text);
            while (!value.empty() && (value.back() == '\\' || value.back() == '/')) value.remove_suffix(1);
            if (!value.empty()) {
                if (auto path = env.host_path(value)) push_unique_path(out, std::move(*path));
            }
        }
    }
    const auto placeholders = known_folder_placeholders(env);
    const std::map<std::string, fs::path, std::less<>> folders(placeholders.begin(), placeholders.end());
    for (const auto& tmpl : rockstar.default_paths) {
        auto path = gsd::expand_path_template(tmpl, folders);
        if (!path) {
            // Detection logs this at debug level; the store records' description calls it a warning.
            platform::log_debug("qv_game::detect", "default path template not expandable", {{"template", tmpl}});
            continue;
        }
        push_unique_path(out, std::move(*path));
    }
    return out;
}

}  // namespace qv::game
