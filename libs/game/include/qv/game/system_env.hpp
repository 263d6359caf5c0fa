#pragma once
// The environment queries of the game component: the Windows-shaped questions the detection and
// launch ask (registry values, known folders, running processes), answered by one interface so
// that the Linux side and the fakes of the tests stand in for Windows.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::game {

// The folders `SystemEnv::known_folder` serves; no other values exist.
enum class KnownFolder : std::uint8_t {
    ProgramFiles = 0,
    ProgramFilesX86 = 1,
    ProgramData = 2,
    Documents = 3,
    LocalAppData = 4,
    AppData = 5,
};

// One running process. The process list leaves the image path empty.
struct ProcessInfo {
    std::string name;  // the executable's file name
    std::optional<std::filesystem::path> image_path;
    std::uint32_t pid = 0;
};

enum class RegistryHive { LocalMachine, CurrentUser };
struct RegistryKey {
    RegistryHive hive;
    std::string subkey;  // with "\" separators, may hold further "\"
};
// "HKLM\..." / "HKEY_LOCAL_MACHINE\..." / "HKCU\..." / "HKEY_CURRENT_USER\..." with "/" or "\";
// none for any other hive or a text without separator.
std::optional<RegistryKey> parse_registry_key(std::string_view key);

class SystemEnv {
public:
    virtual ~SystemEnv() = default;

    // A string value (plain or expandable) of the registry; none when missing or empty.
    virtual std::optional<std::string> read_registry(std::string_view key, std::string_view value_name) const = 0;
    virtual std::optional<std::filesystem::path> known_folder(KnownFolder kind) const = 0;
    virtual std::vector<ProcessInfo> processes() const = 0;
    virtual std::optional<std::filesystem::path> process_image_path(std::uint32_t pid) const = 0;

    // Steam's own folders on this computer (outside any Windows prefix), in order of preference.
    virtual std::vector<std::filesystem::path> native_steam_roots() const = 0;
    // A drive's folder on this computer ('C' → the prefix's drive_c); none when unknown.
    virtual std::optional<std::filesystem::path> drive_root(char letter) const = 0;

    // A path text read from a store's record or a registry value, as a path on this computer:
    // an absolute path of this system stays as it is, "X:\rest" or "X:/rest" maps below
    // `drive_root('X')`; anything else (relative, network share, unknown drive) gives none.
    std::optional<std::filesystem::path> host_path(std::string_view text) const;
};

// The identity key of an install path: the comparison key of the library's paths ("\" turned
// into "/", trailing "/" removed), letter case kept, as Linux tells folders apart.
std::string install_key(const std::filesystem::path& path);
// True when `path` is `folder` or lies below it, by their install keys.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The running processes that count as the game in `folder`: a name equal to one of `names`
// (ASCII case ignored) and an image path within the folder, or no image path to be had.
std::vector<ProcessInfo> game_processes_in_folder(const SystemEnv& env, const std::vector<std::string>& names,
                                                  const std::filesystem::path& folder);

// Lines of INI-like text, one at a time.
class IniLines {
public:
    explicit IniLines(std::string_view text) : rest_(text) {}
    std::optional<std::string_view> next();

private:
    std::string_view rest_;
    bool done_ = false;
};
// The next "key = value" pair: comments after ";" or "#" cut, sections and lines without "="
// skipped, both sides trimmed.
std::optional<std::pair<std::string, std::string>> next_ini_pair(IniLines& lines);

}  // namespace qv::game
