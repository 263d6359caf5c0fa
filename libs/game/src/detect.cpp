#include "qv/game/detect.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "detail/files.hpp"
#include "detail/text.hpp"
#include "qv/core_types/common/same_folder.hpp"
#include "qv/platform/log.hpp"

namespace qv::game {

namespace fs = std::filesystem;

namespace {
constexpr const char* kDetectLog = "qv_game::detect";
}

std::string_view game_store_name(GameStore store) {
    switch (store) {
        case GameStore::Steam: return "Steam";
        case GameStore::Epic: return "Epic";
        case GameStore::Rockstar: return "Rockstar";
        case GameStore::Manual: return "Manual";
    }
    return "Manual";
}

const std::vector<std::string>& default_executable_names() {
    static const std::vector<std::string> names{"GTA6.exe", "GTAVI.exe", "PlayGTAVI.exe"};
    return names;
}

bool is_safe_folder_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos;
}

void push_unique_path(std::vector<fs::path>& list, fs::path path) {
    const std::string key = install_key(path);
    for (const auto& p : list) {
        if (install_key(p) == key) return;
    }
    list.push_back(std::move(path));
}

std::optional<fs::path> find_game_executable(const fs::path& folder, const std::vector<std::string>& executables) {
    for (const auto& name : executables) {
        if (detail::is_regular_file(folder / name)) return folder / name;
    }
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (it->is_regular_file(entry_ec) && !entry_ec) files.push_back(it->path());
    }
    for (const auto& name : executables) {
        for (const auto& file : files) {
            if (detail::ascii_iequals(file.filename().native(), name)) return file;
        }
    }
    return std::nullopt;
}

std::expected<fs::path, GameError> check_install_folder(const fs::path& root, const Definition& gsd) {
    auto refuse = [&](std::string reason) { return std::unexpected(GameError::not_a_game_folder(root, std::move(reason))); };
    if (!root.is_absolute()) return refuse("the path must be absolute");
    std::error_code ec;
    const auto status = fs::status(root, ec);
    if (ec) return refuse(fmt::format("folder not accessible: {}", ec.message()));
    if (!fs::is_directory(status)) return refuse("not a folder");
    if (gsd.executables.empty()) return refuse("the game support definition lists no executables");
    if (auto exe = find_game_executable(root, gsd.executables)) return *exe;
    return refuse(fmt::format("none of {} found", fmt::join(gsd.executables, ", ")));
}

std::vector<InstallCandidate> find_install_candidates(const SystemEnv& env, const Definition& gsd) {
    const std::pair<GameStore, std::vector<fs::path>> sources[] = {
        {GameStore::Steam, steam_candidates(env, gsd)},
        {GameStore::Epic, epic_candidates(env, gsd)},
        {GameStore::Rockstar, rockstar_candidates(env, gsd)},
    };
    std::vector<InstallCandidate> accepted;
    for (const auto& [store, folders] : sources) {
        for (const auto& folder : folders) {
            // The same folder by its key or, on Linux, by being the same folder on disk: Steam's
            // own folders are often links to one another (~/.steam/steam to ~/.local/share/Steam),
            // and one install found through both is still one install.
            bool known = false;
            for (const auto& a : accepted) known = known || core_types::same_folder(a.root, folder);
            if (known) continue;
            auto exe = check_install_folder(folder, gsd);
            if (!exe) {
                platform::log_debug(kDetectLog, "candidate rejected",
                                    {{"store", game_store_name(store)}, {"root", folder.string()},
                                     {"error", exe.error().text()}});
                continue;
            }
            accepted.push_back(InstallCandidate{folder, *exe, store});
        }
    }
    return accepted;
}

std::string percent_encode(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (keep) {
            out.push_back(ch);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

}  // namespace qv::game
