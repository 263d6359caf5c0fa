#pragma once
// The Linux side of the environment queries. The game runs through Steam's compatibility layer
// (Proton) or Wine, so the Windows questions are answered from a Wine prefix where one is known
// ("system.reg" and "user.reg", its drive folders and user folders), and from the user's own
// folders (XDG) and /proc otherwise.

#include <filesystem>
#include <optional>
#include <string_view>

#include "qv/game/system_env.hpp"
#include "qv/platform/system/known_folders.hpp"

namespace qv::game {

struct LinuxEnvConfig {
    std::filesystem::path home;
    // The Wine or Proton prefix (the folder holding "system.reg" and "drive_c"); none without one.
    std::optional<std::filesystem::path> wine_prefix;
    std::filesystem::path proc_root = "/proc";
    // The environment variables the XDG folders are read from (HOME, XDG_*).
    platform::EnvLookup env = platform::system_environment();

    // HOME, and WINEPREFIX (else ~/.wine when it is a prefix), from the process environment.
    static LinuxEnvConfig from_environment();
};

class LinuxSystemEnv final : public SystemEnv {
public:
    explicit LinuxSystemEnv(LinuxEnvConfig config) : config_(std::move(config)) {}

    std::optional<std::string> read_registry(std::string_view key, std::string_view value_name) const override;
    std::optional<std::filesystem::path> known_folder(KnownFolder kind) const override;
    std::vector<ProcessInfo> processes() const override;
    std::optional<std::filesystem::path> process_image_path(std::uint32_t pid) const override;
    std::vector<std::filesystem::path> native_steam_roots() const override;
    std::optional<std::filesystem::path> drive_root(char letter) const override;

    const LinuxEnvConfig& config() const { return config_; }

private:
    LinuxEnvConfig config_;
};

// A path text that a program of the Wine prefix `prefix` writes, as a path on this computer: what
// `SystemEnv::host_path` answers with the prefix's drives.
std::optional<std::filesystem::path> wine_host_path(const std::filesystem::path& prefix, std::string_view text);

// The file name of a program named by a command line's first argument (after its last "/" or "\").
std::string program_name_of_argument(std::string_view argv0);
// True for the file names of Wine's loader programs, whose image says nothing of the game.
bool is_wine_loader_name(std::string_view file_name);

}  // namespace qv::game
