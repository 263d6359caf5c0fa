#include "qv/game/linux_env.hpp"

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "detail/text.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"
#include "detail/wine_registry.hpp"
#include "detail/local_helpers.hpp"

namespace qv::game {

using detail::path_exists;

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxCmdlineBytes = 32 * 1024;

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

std::optional<fs::path> absolute_env_path(const char* name) {
    auto v = env_var(name);
    if (!v || v->front() != '/') return std::nullopt;
    return fs::path(*v);
}

// "%NAME%" references replaced from the prefix's environment keys; unknown ones stay.
std::string expand_references(std::string_view text, const fs::path& prefix) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto open = text.find('%', pos);
        if (open == std::string_view::npos) break;
        const auto close = text.find('%', open + 1);
        if (close == std::string_view::npos) break;
        out.append(text.substr(pos, open - pos));
        const auto name = text.substr(open + 1, close - open - 1);
        std::optional<detail::RegValue> value;
        if (!name.empty()) {
            value = detail::read_wine_reg_value(prefix / "user.reg", "Environment", name);
            if (!value) {
                value = detail::read_wine_reg_value(prefix / "system.reg",
                                                    "System\\CurrentControlSet\\Control\\Session Manager\\Environment",
                                                    name);
            }
        }
        if (value) {
            out += value->text;
            pos = close + 1;
        } else {
            out.append(text.substr(open, close - open));
            pos = close;  // the closing "%" may open the next reference
        }
    }
    out.append(text.substr(pos));
    return out;
}

std::optional<std::string> wow64_view(std::string_view subkey) {
    const auto sep = subkey.find('\\');
    if (sep == std::string_view::npos || !detail::ascii_iequals(subkey.substr(0, sep), "software")) return std::nullopt;
    const auto rest = subkey.substr(sep + 1);
    if (detail::ascii_istarts_with(rest, "wow6432node\\") || detail::ascii_iequals(rest, "wow6432node")) {
        return std::nullopt;
    }
    return std::string(subkey.substr(0, sep)) + "\\Wow6432Node\\" + std::string(rest);
}

}  // namespace

LinuxEnvConfig LinuxEnvConfig::from_environment() {
    LinuxEnvConfig c;
    if (auto home = absolute_env_path("HOME")) {
        c.home = *home;
    } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        c.home = pw->pw_dir;
    }
    if (auto prefix = absolute_env_path("WINEPREFIX"); prefix && is_dir(*prefix)) {
        c.wine_prefix = *prefix;
    } else if (!c.home.empty() && path_exists(c.home / ".wine" / "system.reg")) {
        c.wine_prefix = c.home / ".wine";
    }
    return c;
}

std::optional<std::string> LinuxSystemEnv::read_registry(std::string_view key, std::string_view value_name) const {
    auto parsed = parse_registry_key(key);
    if (!parsed || !config_.wine_prefix) return std::nullopt;
    const fs::path file =
        *config_.wine_prefix / (parsed->hive == RegistryHive::LocalMachine ? "system.reg" : "user.reg");
    auto value = detail::read_wine_reg_value(file, parsed->subkey, value_name);
    if (!value) {
        if (auto view32 = wow64_view(parsed->subkey)) value = detail::read_wine_reg_value(file, *view32, value_name);
    }
    if (!value) return std::nullopt;
    if (value->kind == detail::RegValueKind::ExpandString) return expand_references(value->text, *config_.wine_prefix);
    return value->text;
}

std::optional<fs::path> LinuxSystemEnv::known_folder(KnownFolder kind) const {
    const auto set = config_.wine_prefix ? platform::wine_prefix_folders(*config_.wine_prefix, config_.env)
                                         : platform::xdg_folders(config_.env);
    return set.get(static_cast<platform::KnownFolder>(kind));
}

std::string program_name_of_argument(std::string_view argv0) {
    const auto sep = argv0.find_last_of("/\\");
    return platform::utf8_lossy(sep == std::string_view::npos ? argv0 : argv0.substr(sep + 1));
}

bool is_wine_loader_name(std::string_view file_name) {
    return file_name == "wine" || file_name == "wine64" || file_name == "wine-preloader" ||
           file_name == "wine64-preloader";
}

namespace {

// The real user id of a process, from the "Uid:" line of its status file; none when the file
// cannot be read (the process is gone) or holds no such line.
std::optional<uid_t> process_user(const fs::path& process_folder) {
    std::ifstream in(process_folder / "status");
    std::string line;
    while (in && std::getline(in, line)) {
        if (!line.starts_with("Uid:")) continue;
        std::istringstream fields(line.substr(4));
        unsigned long long uid = 0;
        if (!(fields >> uid) || uid > std::numeric_limits<uid_t>::max()) return std::nullopt;
        return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}

}  // namespace

std::vector<ProcessInfo> LinuxSystemEnv::processes() const {
    std::vector<ProcessInfo> out;
    // Only the user's own processes are listed. Another user's process hides its image from us,
    // and a process whose image cannot be read counts as the game: anyone on the computer could
    // otherwise start a program named like the game and hold back the player's deploys and
    // launches for as long as it runs. The player's game always runs as the player.
    const uid_t self = ::getuid();
    std::error_code ec;
    fs::directory_iterator it(config_.proc_root, ec);
    if (ec) {
        // /proc is Linux's list of processes, where Windows takes a process snapshot.
        platform::log_warn("qv_game::env::linux", "listing /proc failed");
        return out;
    }
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.size() > 10 ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        const unsigned long pid = std::stoul(name);
        if (pid > 0xFFFFFFFFul) continue;
        if (process_user(it->path()) != self) continue;
        std::ifstream in(it->path() / "cmdline", std::ios::binary);
        if (!in) continue;
        std::string cmdline(kMaxCmdlineBytes, '\0');
        in.read(cmdline.data(), static_cast<std::streamsize>(cmdline.size()));
        cmdline.resize(static_cast<std::size_t>(in.gcount()));
        const std::string_view argv0(cmdline.data(), std::min(cmdline.find('\0'), cmdline.size()));
        if (argv0.empty()) continue;  // kernel threads and exited processes have no command line
        std::string program = program_name_of_argument(argv0);
        if (program.empty()) continue;
        out.push_back(ProcessInfo{std::move(program), std::nullopt, static_cast<std::uint32_t>(pid)});
    }
    return out;
}

std::optional<fs::path> LinuxSystemEnv::process_image_path(std::uint32_t pid) const {
    std::error_code ec;
    fs::path image = fs::read_symlink(config_.proc_root / std::to_string(pid) / "exe", ec);
    if (ec || image.empty()) return std::nullopt;
    if (is_wine_loader_name(image.filename().native())) return std::nullopt;
    return image;
}

std::vector<fs::path> LinuxSystemEnv::native_steam_roots() const {
    std::vector<fs::path> out;
    const fs::path candidates[] = {
        config_.home / ".steam" / "steam",
        platform::xdg_folders(config_.env).get(platform::KnownFolder::LocalAppData).value_or(fs::path()) / "Steam",
        config_.home / ".local" / "share" / "Steam",
        config_.home / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam",
    };
    for (const auto& c : candidates) {
        if (c.empty() || !c.is_absolute()) continue;
        std::error_code ec;
        fs::path real = fs::canonical(c, ec);  // ~/.steam/steam is usually a link to the real folder
        if (ec || !is_dir(real)) continue;
        if (std::find(out.begin(), out.end(), real) == out.end()) out.push_back(std::move(real));
    }
    return out;
}

std::optional<fs::path> LinuxSystemEnv::drive_root(char letter) const {
    if (!config_.wine_prefix) return std::nullopt;
    const char lower = (letter >= 'A' && letter <= 'Z') ? static_cast<char>(letter - 'A' + 'a') : letter;
    if (lower < 'a' || lower > 'z') return std::nullopt;
    std::error_code ec;
    fs::path mapped = fs::canonical(*config_.wine_prefix / "dosdevices" / (std::string(1, lower) + ":"), ec);
    if (!ec && is_dir(mapped)) return mapped;
    if (lower == 'c' && is_dir(*config_.wine_prefix / "drive_c")) return *config_.wine_prefix / "drive_c";
    return std::nullopt;
}

std::optional<fs::path> wine_host_path(const fs::path& prefix, std::string_view text) {
    LinuxEnvConfig config;
    config.wine_prefix = prefix;
    return LinuxSystemEnv(std::move(config)).host_path(text);
}

}  // namespace qv::game

static_assert(static_cast<int>(qv::game::KnownFolder::AppData) ==
              static_cast<int>(qv::platform::KnownFolder::RoamingAppData));
static_assert(static_cast<int>(qv::game::KnownFolder::Documents) ==
              static_cast<int>(qv::platform::KnownFolder::Documents));
