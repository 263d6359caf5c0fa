#pragma once
// Conversions of a parsed JSON number to the integer and floating types the readers give.
#include <cstdint>
#include <limits>
#include <string_view>

#include "qv/platform/json/reader.hpp"

namespace qv::json::detail {

// `number` is a number JsonValue. Out of range: the wrong-value error; a float where an integer is
// expected: the wrong-type error.
template <class T>
Result<T> number_as(const JsonValue& number, std::string_view expecting) {
  if (const double* d = number.as_double()) {
    if constexpr (std::is_floating_point_v<T>) {
      return *d;
    } else {
      return std::unexpected(invalid_type(found_text(number), expecting));
    }
  }
  if (const std::uint64_t* u = number.as_unsigned()) {
    if constexpr (std::is_floating_point_v<T>) {
      return static_cast<T>(*u);
    } else {
      if (*u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return std::unexpected(invalid_value(found_text(number), expecting));
      }
      return static_cast<T>(*u);
    }
  }
  const std::int64_t i = *number.as_signed();
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(i);
  } else if constexpr (std::is_unsigned_v<T>) {
    return std::unexpected(invalid_value(found_text(number), expecting));
  } else {
    if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
      return std::unexpected(invalid_value(found_text(number), expecting));
    }
    return static_cast<T>(i);
  }
}

// Looks a key up among declared names; npos when absent.
inline std::size_t index_of(std::span<const std::string_view> names, std::string_view key) noexcept {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == key) return i;
  }
  return static_cast<std::size_t>(-1);
}

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

}  // namespace qv::json::detail
