#pragma once
// The names of downloaded files: a suggested name made safe for the downloads folder, and the
// partial file a download is written to until it is verified.
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::net {

// The last part of `suggested` after "/" or "\", control characters and `"*:<>?|` turned into "_",
// blanks trimmed and trailing dots and spaces removed; `fallback` when that leaves "", "." or ".."
// or a reserved device stem (CON, PRN, AUX, NUL, COM0-9, LPT0-9).
std::string safe_file_name(std::string_view suggested, std::string_view fallback);

// The download path with ".part" appended to its last component.
std::filesystem::path partial_path(const std::filesystem::path& path);

}  // namespace qv::net
