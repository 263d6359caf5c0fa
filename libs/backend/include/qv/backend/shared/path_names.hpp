#pragma once
// Names taken from paths for display, and the drive letter of a Windows-style path text.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::backend {

// The final component (trailing separators and "." ignored) as text, bytes that are not UTF-8 as
// U+FFFD; empty for "..", an empty path or a root alone.
std::string file_name_lossy(const std::filesystem::path& path);

// file_name_lossy without its last extension ("a.tar.gz" gives "a.tar"; ".hidden" stays whole;
// "name." gives "name"); "mod" when the path has no final component.
std::string file_stem_lossy(const std::filesystem::path& path);

// The upper-case drive letter of a text such as "c:\games"; none otherwise.
std::optional<char> drive_letter_of(std::string_view text);

}  // namespace qv::backend
