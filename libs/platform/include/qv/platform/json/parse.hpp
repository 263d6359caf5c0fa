#pragma once
// Parsing JSON text into a JsonValue.
//
// Exactly one value is read; after it only space, tab, line feed and carriage return may follow.
// Arrays and objects nest at most 127 levels deep ("recursion limit exceeded" beyond). Of a key
// given twice in one object the last value is kept. Every failure is an Error with the position
// where reading stopped.
#include <expected>
#include <string_view>

#include "qv/platform/json/error.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::json {

// How deep arrays and objects may nest, the outermost counting as the first level.
inline constexpr int max_nesting_depth = 127;

[[nodiscard]] std::expected<JsonValue, Error> parse(std::string_view text);

}  // namespace qv::json
