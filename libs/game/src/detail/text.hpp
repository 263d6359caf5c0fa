#pragma once
// Small text helpers shared inside the game library.

#include <string>
#include <string_view>

namespace qv::game::detail {

bool ascii_iequals(std::string_view a, std::string_view b);
std::string ascii_lower(std::string_view s);
bool ascii_istarts_with(std::string_view s, std::string_view prefix);

// Bytes read as UTF-8, every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Full Unicode lower-case mapping of UTF-8 text (ASCII fast path).
std::string unicode_lower(std::string_view utf8);

// Trims Unicode white space from both ends.
std::string_view trim_white(std::string_view s);

}  // namespace qv::game::detail
