#include "qv/game/system_env.hpp"

#include "detail/text.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::game {

std::optional<RegistryKey> parse_registry_key(std::string_view key) {
    std::string text(key);
    for (auto& c : text) {
        if (c == '/') c = '\\';
    }
    const auto sep = text.find('\\');
    if (sep == std::string::npos || sep == 0) return std::nullopt;
    const std::string hive = detail::ascii_lower(std::string_view(text).substr(0, sep));
    RegistryKey out{RegistryHive::LocalMachine, text.substr(sep + 1)};
    if (hive == "hkey_local_machine" || hive == "hklm") return out;
    if (hive == "hkey_current_user" || hive == "hkcu") {
        out.hive = RegistryHive::CurrentUser;
        return out;
    }
    return std::nullopt;
}

namespace {

// Windows file names ignore letter case; Wine finds "program files (x86)" as "Program Files (x86)".
// The same here: a component that does not exist as written takes the letter case of the one
// entry of the folder that matches it when case is ignored.
std::filesystem::path join_ignoring_case(const std::filesystem::path& folder, std::string_view piece) {
    std::filesystem::path exact = folder / std::string(piece);
    std::error_code ec;
    if (piece == "." || piece == ".." || std::filesystem::exists(std::filesystem::symlink_status(exact, ec))) {
        return exact;
    }
    const std::string wanted = platform::to_lower(piece);
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (platform::to_lower(it->path().filename().native()) == wanted) return it->path();
    }
    return exact;
}

}  // namespace

std::optional<std::filesystem::path> SystemEnv::host_path(std::string_view text) const {
    if (!text.empty() && text.front() == '/') return std::filesystem::path(text);
    const bool drive = text.size() >= 2 && text[1] == ':' &&
                       ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    if (!drive) return std::nullopt;
    if (text.size() > 2 && text[2] != '\\' && text[2] != '/') return std::nullopt;  // drive-relative
    auto root = drive_root(text[0]);
    if (!root) return std::nullopt;
    std::filesystem::path out = *root;
    std::string_view rest = text.substr(2);
    while (!rest.empty()) {
        const auto sep = rest.find_first_of("\\/");
        const auto piece = rest.substr(0, sep);
        if (!piece.empty()) out = join_ignoring_case(out, piece);
        if (sep == std::string_view::npos) break;
        rest.remove_prefix(sep + 1);
    }
    return out;
}

std::string install_key(const std::filesystem::path& path) { return core_types::to_forward_slash_path(path.native()); }

bool path_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const std::string p = install_key(path);
    const std::string f = install_key(folder);
    if (p == f) return true;
    return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

std::vector<ProcessInfo> game_processes_in_folder(const SystemEnv& env, const std::vector<std::string>& names,
                                                  const std::filesystem::path& folder) {
    std::vector<ProcessInfo> out;
    for (auto& process : env.processes()) {
        bool named = false;
        for (const auto& name : names) {
            if (detail::ascii_iequals(process.name, name)) {
                named = true;
                break;
            }
        }
        if (!named) continue;
        auto image = process.image_path ? process.image_path : env.process_image_path(process.pid);
        if (!image || path_within(*image, folder)) out.push_back(std::move(process));
    }
    return out;
}

std::optional<std::string_view> IniLines::next() {
    if (done_) return std::nullopt;
    const auto nl = rest_.find('\n');
    std::string_view line = rest_.substr(0, nl);
    if (nl == std::string_view::npos) {
        done_ = true;
        rest_ = {};
    } else {
        rest_.remove_prefix(nl + 1);
        if (rest_.empty()) done_ = true;  // a final line feed ends the text
    }
    return line;
}

std::optional<std::pair<std::string, std::string>> next_ini_pair(IniLines& lines) {
    while (auto raw = lines.next()) {
        std::string_view line = *raw;
        const auto comment = line.find_first_of(";#");
        if (comment != std::string_view::npos) line = line.substr(0, comment);
        line = platform::trim(line);
        if (!line.empty() && line.front() == '[') continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        return std::pair{std::string(platform::trim(line.substr(0, eq))),
                         std::string(platform::trim(line.substr(eq + 1)))};
    }
    return std::nullopt;
}

}  // namespace qv::game
