#pragma once
// Package paths: the relative, "/"-separated paths a package names (its files, install rule sources
// and targets, launch files). They must be valid Windows file names that can never climb out of the
// folder they are joined onto.
#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace qv::manifest {

// Longest package path, in Unicode scalar values.
inline constexpr std::size_t MAX_PATH_CHARS = 240;

// Extensions (compared in lower case) of files that are code: programs, libraries and scripts.
inline constexpr std::array<std::string_view, 20> CODE_FILE_EXTENSIONS = {
    "cs",  "vb",  "js",  "py",  "sh",  "asi", "dll", "exe", "sys", "ocx",
    "scr", "com", "cpl", "lua", "ps1", "bat", "cmd", "vbs", "jar", "wsf"};

// The rule a package path breaks.
struct RelativePathError {
  // In this order; the order is part of the kind's identity.
  enum class Kind {
    Empty,
    Absolute,
    Backslash,
    ParentSegment,
    DotSegment,
    EmptySegment,
    Colon,
    ReservedName,        // segment holds the whole offending segment
    TrailingDotOrSpace,  // segment holds the whole offending segment
    InvalidChar,         // character holds the refused character
    TooLong,             // length holds the length in characters
  };
  Kind kind = Kind::Empty;
  std::string segment;
  char32_t character = 0;
  std::size_t length = 0;

  std::string to_string() const;
  friend bool operator==(const RelativePathError&, const RelativePathError&) = default;
};
// The name the manifest checks, install rules and launch templates give the same error.
using PathError = RelativePathError;

// A character as the path messages quote it: 'x', '\t', '\u{1b}'.
std::string quote_path_char(char32_t c);

// The first rule the path breaks, or success. Does not change the text.
std::expected<void, RelativePathError> check_relative_path(std::string_view path);
// check_relative_path, giving an owned copy of the path on success.
std::expected<std::string, RelativePathError> validated_relative_path(std::string_view path);
// base + "/" + relative; fails with TooLong when the result has more than 240 characters.
// The relative part is not checked.
std::expected<std::string, RelativePathError> join_target_path(std::string_view base, std::string_view relative);
// check_relative_path on the relative part, then join_target_path.
std::expected<std::string, RelativePathError> check_and_join_target_path(std::string_view base, std::string_view relative);

// Whether the last segment's extension names code (Plugin.DLL, tool.Ps1; not ".dll" or "file.").
bool is_code_file(std::string_view path);

}  // namespace qv::manifest
