#include "qv/platform/json/reader.hpp"

#include <fmt/format.h>

#include "qv/platform/json/write.hpp"
#include "qv/platform/quoted_text.hpp"

namespace qv::json {

std::string found_text(const JsonValue& value, Quoting quoting) {
  switch (value.kind()) {
    case Kind::null: return "null";
    case Kind::boolean: return *value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::unsigned_integer: return fmt::format("integer `{}`", *value.as_unsigned());
    case Kind::signed_integer: return fmt::format("integer `{}`", *value.as_signed());
    case Kind::floating: {
      std::string n;
      write_double(*value.as_double(), n);
      return fmt::format("floating point `{}`", n);
    }
    case Kind::string: return quoting == Quoting::redacted ? "string" : "string " + platform::quoted_text(*value.as_string());
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  return {};
}

std::string name_list(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

Error invalid_type(std::string_view found, std::string_view expecting) {
  return Error{fmt::format("invalid type: {}, expected {}", found, expecting)};
}

Error invalid_value(std::string_view found, std::string_view expecting) {
  return Error{fmt::format("invalid value: {}, expected {}", found, expecting)};
}

Error invalid_length(std::size_t length, std::string_view expecting) {
  return Error{fmt::format("invalid length {}, expected {}", length, expecting)};
}

Error unknown_variant(std::string_view name, std::span<const std::string_view> names, Quoting quoting) {
  if (quoting == Quoting::redacted) {
    if (names.empty()) return Error{"unknown variant, there are no variants"};
    return Error{fmt::format("unknown variant, expected {}", name_list(names))};
  }
  if (names.empty()) return Error{fmt::format("unknown variant `{}`, there are no variants", name)};
  return Error{fmt::format("unknown variant `{}`, expected {}", name, name_list(names))};
}

Error unknown_field(std::string_view name, std::span<const std::string_view> names) {
  if (names.empty()) return Error{fmt::format("unknown field `{}`, there are no fields", name)};
  return Error{fmt::format("unknown field `{}`, expected {}", name, name_list(names))};
}

Error duplicate_field(std::string_view name) { return Error{fmt::format("duplicate field `{}`", name)}; }

Error missing_field(std::string_view name) { return Error{fmt::format("missing field `{}`", name)}; }

Error untagged_mismatch(std::string_view enum_name) {
  return Error{fmt::format("data did not match any variant of untagged enum {}", enum_name)};
}

}  // namespace qv::json
