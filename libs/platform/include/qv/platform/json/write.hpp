#pragma once
// Writing JSON text.
//
// Compact form: no whitespace between tokens; strings escape the quote, the backslash, \b \t \n
// \f \r and every other byte below 0x20 as \u00xx (lower-case hex), every other byte (slash, DEL
// and non-ASCII UTF-8 included) is copied; integers in decimal; other numbers in the shortest
// text that reads back to the same double, a point kept for whole values ("1.0"); a number that
// is not finite as null; objects in key order, except one built in a given order
// (`Object::in_given_order`), which keeps it.
#include <cstdint>
#include <string>
#include <string_view>

#include "qv/platform/json/value.hpp"

namespace qv::json {

// Appends the compact text of a value.
void write_compact(const JsonValue& value, std::string& out);
[[nodiscard]] std::string to_compact(const JsonValue& value);

// Text with two-space indentation, one member or element per line.
void write_pretty(const JsonValue& value, std::string& out);
[[nodiscard]] std::string to_pretty(const JsonValue& value);

// Appends a string as a quoted, escaped JSON string.
void write_string(std::string_view text, std::string& out);
// Appends a number.
void write_unsigned(std::uint64_t n, std::string& out);
void write_signed(std::int64_t n, std::string& out);
// The shortest decimal text that reads back to the same double: "1.0", "0.1", "1e21", "1.5e-7";
// a number that is not finite is written as null.
void write_double(double d, std::string& out);

}  // namespace qv::json
