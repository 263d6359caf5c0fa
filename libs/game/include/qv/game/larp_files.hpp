#pragma once
// The settings files of the VAD-IROR launcher: where they lie, a path resolver that stays inside
// the launcher's folders and away from links, a bounded reader, and the standard INI dialect's
// reader and line-preserving writer.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/game/game_error.hpp"
#include "qv/game/larp_schema.hpp"

namespace qv::game {

inline constexpr std::uint64_t kLarpFileLimit = 262'144;

using LarpValues = std::map<std::string, std::string>;  // setting name → value, in byte order

// "options.ini", "7952987A/settings.ini", "controls.ini".
std::string_view larp_file_name(LarpConfigFile file);
inline constexpr std::string_view kLarpGameDirFile = "game-dir.txt";
inline constexpr std::string_view kLarpBackupSuffix = ".qv6-backup";

// The full path of `relative` below `base`, refusing links, junctions and escapes; with
// `create_parent` the missing folders above the result are created.
std::expected<std::filesystem::path, IoError> resolve_larp_path(const std::filesystem::path& base,
                                                               std::string_view relative, bool create_parent);
// The file's bytes (valid UTF-8, at most 256 KiB); none when the path does not exist.
std::expected<std::optional<std::string>, IoError> read_larp_file(const std::filesystem::path& path);

std::expected<LarpValues, IoError> parse_larp_ini(std::string_view text);
std::string write_larp_ini(std::string_view old_text, const LarpValues& values, const std::vector<Field>& fields);
LarpValues larp_defaults(const std::vector<Field>& fields);
LarpValues merge_larp_values(LarpValues defaults, const LarpValues& values);
bool contains_crlf(std::string_view text);

// Splits text into lines: at line feeds, a carriage return before one dropped; no empty last line
// after a final line feed.
std::vector<std::string_view> split_larp_lines(std::string_view text);
// Skips leading U+FEFF characters.
std::string_view skip_byte_order_marks(std::string_view text);

}  // namespace qv::game
