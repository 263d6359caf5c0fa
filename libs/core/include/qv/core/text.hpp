#pragma once
// Unicode text helpers shared by the core and the libraries below it.

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::core {

// Full Unicode lower-case mapping of UTF-8 text (invalid sequences become U+FFFD first).
std::string to_lower_unicode(std::string_view text);

// Full Unicode upper-case mapping of UTF-8 text (invalid sequences become U+FFFD first).
std::string to_upper_unicode(std::string_view text);

// True when `text` is valid UTF-8.
bool is_valid_utf8(std::string_view text);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t count_code_points(std::string_view text);

}  // namespace qv::core
