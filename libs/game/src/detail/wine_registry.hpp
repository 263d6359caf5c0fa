#pragma once
// Reads string values from the text registry files of a Wine prefix ("system.reg", "user.reg").

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::game::detail {

enum class RegValueKind { String, ExpandString };
struct RegValue {
    RegValueKind kind = RegValueKind::String;
    std::string text;  // UTF-8
};

// The value `name` ("" or "@" is the default value) of `key` (with "\" separators, relative to the
// file's hive, letter case ignored); none when the file, key or value is missing or not a string.
std::optional<RegValue> read_wine_reg_value(const std::filesystem::path& file, std::string_view key,
                                            std::string_view name);
// The same over the file's text.
std::optional<RegValue> find_wine_reg_value(std::string_view file_text, std::string_view key, std::string_view name);

// Decodes a quoted string of a registry file, starting after the opening quote; `end` receives the
// position after the closing quote. None when it is not closed.
std::optional<std::string> decode_reg_string(std::string_view text, std::size_t& pos);

}  // namespace qv::game::detail
