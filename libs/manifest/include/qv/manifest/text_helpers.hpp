#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "qv/platform/json/value.hpp"

namespace qv::manifest {

// Longest a manifest value may be when quoted in a message, in Unicode scalar values.
inline constexpr std::size_t kMessageValueChars = 80;

// Control characters (U+0000 to U+001F, U+007F to U+009F), which a message shows escaped where it
// names one character (the refused character of a package path).
bool is_escaped_in_message(char32_t c);

// One such character as a message shows it: "\0", "\t", "\r", "\n", else "\u{hex}".
std::string escape_char_for_message(char32_t c);

// The text unchanged when it has at most 80 scalar values, else its first 80 followed by "…".
// Nothing else changes: no trimming, no escaping.
std::string truncate_for_message(std::string_view text);

// Structural equality of JSON values: same kind and contents; 1 and 1.0 differ; object member
// order plays no part.
bool json_value_eq(const json::JsonValue& a, const json::JsonValue& b);

}  // namespace qv::manifest
