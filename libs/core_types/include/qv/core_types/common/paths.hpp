#pragma once
// Pure text helpers for paths: comparison keys and lossy text.
// None of them touches the file system.

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::core_types {

// The comparison key of a path: invalid UTF-8 replaced, "\" turned into "/", trailing "/" removed.
// Letter case is kept, where the Windows key is lower-cased: file names on Linux are case-sensitive,
// so /games/GTA and /games/gta are two folders (see "On Linux" in the README).
std::string to_forward_slash_path(std::string_view path);

// True when the comparison keys of the two paths are equal.
bool paths_equal_normalized(std::string_view a, std::string_view b);

// True when the two paths are the same or one lies inside the other, by their comparison keys.
bool paths_nested(std::string_view a, std::string_view b);
inline bool paths_nested(const std::filesystem::path& a, const std::filesystem::path& b) {
  return paths_nested(std::string_view(a.native()), std::string_view(b.native()));
}

// A path text from a launcher record, a definition or a package (either separator) as a path of
// this system: "\\" and "/" both separate, repeated and trailing separators disappear, a "." inside
// the path disappears (a leading one stays), ".." stays unresolved; a leading separator is the root.
// On Linux the separator the path is rebuilt with is "/", where Windows turns every "/" into "\\".
// The game layer calls it `normalize_relative_path`.
std::filesystem::path rebuild_windows_path(std::string_view text);

// The path's text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string path_to_string_lossy(std::string_view path);
inline std::string path_to_string_lossy(const std::string& path) {
  return path_to_string_lossy(std::string_view(path));
}
inline std::string path_to_string_lossy(const char* path) { return path_to_string_lossy(std::string_view(path)); }
inline std::string path_to_string_lossy(const std::filesystem::path& path) {
  return path_to_string_lossy(std::string_view(path.native()));
}

}  // namespace qv::core_types
