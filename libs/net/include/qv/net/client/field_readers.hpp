#pragma once
// The field readers that the web API's records share, and the field error of a refused request.
//
// Every record of the web API is declared with json::Record: keys match exactly, undeclared keys
// are skipped, a repeated key is "duplicate field `{}`", an absent required key "missing field
// `{}`". The readers below are the field readers of the optional and list-valued fields.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/platform/json/record.hpp"

namespace qv::net {

// One entry of the "errors" list of a problem-details body.
struct FieldError {
  std::string path;     // the request field, in the service's notation
  std::string message;  // the service's explanation
  bool operator==(const FieldError&) const = default;
};

// null gives none; any other value than a string: invalid type, expected "a string".
json::Status read_optional_string(json::Reader& r, std::optional<std::string>& out);
// null gives none; any other value is held as read.
json::Status read_optional_json_value(json::Reader& r, std::optional<json::JsonValue>& out);
// null gives none; true or false.
json::Status read_optional_bool(json::Reader& r, std::optional<bool>& out);
// null gives none; an integer from 0 to 4294967295 (outside: invalid value).
json::Status read_optional_u32(json::Reader& r, std::optional<std::uint32_t>& out);
// null gives none; a signed 64-bit integer.
json::Status read_optional_i64(json::Reader& r, std::optional<std::int64_t>& out);
// An array of strings; null and other values: invalid type, expected "a sequence".
json::Status read_string_list(json::Reader& r, std::vector<std::string>& out);
// null gives none; an array of FieldError (an element that is no object, null included: invalid
// type, expected "struct FieldError").
json::Status read_field_error_list(json::Reader& r, std::optional<std::vector<FieldError>>& out);
// An integer from 0 to `max` (a larger or negative one: invalid value, expected `name`; any other
// value: invalid type).
json::Status read_small_unsigned(json::Reader& r, std::uint64_t max, std::string_view name, std::uint64_t& out);
// An integer from 0 to 255 (outside: invalid value, expected u8).
json::Status read_u8(json::Reader& r, std::uint8_t& out);

}  // namespace qv::net

template <>
struct qv::json::Record<qv::net::FieldError> {
  using R = qv::net::FieldError;
  static constexpr std::string_view name = "FieldError";
  // An entry of "errors" is one JSON object; any other value, an array of its fields included, is
  // refused as the wrong type.
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{
      json::field("path", &R::path),
      json::field("message", &R::message),
  };
};
