#pragma once
// The canonical JSON form of a value: the bytes that signatures are made over.
//
// Like the compact form (no whitespace; the quote, the backslash, \b \t \n \f \r escaped and every
// other byte below 0x20 as \u00xx; everything else as its UTF-8 bytes; numbers as the compact writer
// writes them), except that object members are ordered by their keys' UTF-16 code units, compared
// one unit after the other as unsigned 16-bit numbers, a prefix first. Byte order differs from it
// for characters above U+FFFF, which sort before U+E000 to U+FFFF.
#include <string>
#include <string_view>

#include "qv/platform/json/value.hpp"

namespace qv::json {

// Appends the canonical form of the value.
void write_canonical_json(const JsonValue& value, std::string& out);
[[nodiscard]] std::string to_canonical_json(const JsonValue& value);

// The key order of the canonical form: true when a sorts before b by UTF-16 code units.
[[nodiscard]] bool utf16_key_less(std::string_view a, std::string_view b) noexcept;

}  // namespace qv::json
