#include "value_read_support.hpp"

#include <fmt/format.h>

#include "qv/platform/json/write.hpp"

namespace qv::manifest::detail {

std::string describe(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::null: return "null";
    case json::Kind::boolean: return fmt::format("boolean `{}`", *v.as_bool());
    case json::Kind::unsigned_integer: return fmt::format("integer `{}`", *v.as_unsigned());
    case json::Kind::signed_integer: return fmt::format("integer `{}`", *v.as_signed());
    case json::Kind::floating: {
      std::string number;
      json::write_double(*v.as_double(), number);
      return fmt::format("floating point `{}`", number);
    }
    case json::Kind::string: {
      std::string quoted;
      json::write_string(*v.as_string(), quoted);
      return "string " + quoted;
    }
    case json::Kind::array: return "sequence";
    case json::Kind::object: return "map";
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

std::string invalid_type(const json::Value& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}
std::string invalid_value(const json::Value& v, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(v), expected);
}
std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}
std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string unknown_field(std::string_view key, std::span<const std::string_view> expected) {
  return fmt::format("unknown field `{}`, expected {}", key, name_list(expected));
}
std::string unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
  return fmt::format("unknown variant `{}`, expected {}", name, name_list(expected));
}

Read<std::string> read_string(const json::Value& v) {
  if (const auto* s = v.as_string()) return *s;
  return std::unexpected(invalid_type(v, "a string"));
}

Read<std::optional<std::string>> read_optional_string(const json::Value& v) {
  if (v.is_null()) return std::optional<std::string>();
  auto s = read_string(v);
  if (!s) return std::unexpected(std::move(s.error()));
  return std::optional<std::string>(std::move(*s));
}

Read<std::vector<std::string>> read_string_list(const json::Value& v) {
  return read_list<std::string>(v, read_string);
}

Read<bool> read_bool(const json::Value& v) {
  if (const auto* b = v.as_bool()) return *b;
  return std::unexpected(invalid_type(v, "a boolean"));
}

Read<std::uint32_t> read_u32(const json::Value& v) {
  if (const auto* u = v.as_unsigned()) {
    if (*u > 0xFFFFFFFFu) return std::unexpected(invalid_value(v, "u32"));
    return static_cast<std::uint32_t>(*u);
  }
  if (v.as_signed()) return std::unexpected(invalid_value(v, "u32"));
  return std::unexpected(invalid_type(v, "u32"));
}

Read<std::map<std::string, std::string>> read_string_map(const json::Value& v) {
  const json::Object* object = v.as_object();
  if (!object) return std::unexpected(invalid_type(v, "a map"));
  std::map<std::string, std::string> out;
  for (const auto& member : *object) {
    auto value = read_string(member.value);
    if (!value) return std::unexpected(std::move(value.error()));
    out.insert_or_assign(member.key, std::move(*value));
  }
  return out;
}

Read<std::size_t> read_vocabulary(const json::Value& v, std::span<const std::string_view> names) {
  const auto lookup = [&](std::string_view name) -> Read<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return std::unexpected(unknown_variant(name, names));
  };
  if (const auto* s = v.as_string()) return lookup(*s);
  if (const auto* object = v.as_object()) {
    if (object->size() != 1) {
      return std::unexpected(fmt::format("invalid value: map, expected map with a single key"));
    }
    const auto& member = *object->begin();
    auto index = lookup(member.key);
    if (!index) return index;
    if (!member.value.is_null()) return std::unexpected(invalid_type(member.value, "unit"));
    return index;
  }
  return std::unexpected(invalid_type(v, "string or map"));
}

Status read_record(const json::Value& v, const RecordShape& shape, std::span<Field> fields) {
  if (const auto* object = v.as_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& member : *object) {
      std::size_t i = 0;
      while (i < fields.size() && fields[i].key != member.key) ++i;
      if (i == fields.size()) {
        if (!shape.refuse_unknown) continue;
        std::vector<std::string_view> keys;
        for (const auto& f : fields) keys.push_back(f.key);
        return std::unexpected(unknown_field(member.key, keys));
      }
      seen[i] = true;
      if (auto status = fields[i].read(member.value); !status) return status;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required && !seen[i]) return std::unexpected(missing_field(fields[i].key));
    }
    return {};
  }
  if (const auto* array = v.as_array(); array && shape.array_form) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= array->size()) {
        if (fields[i].required || fields[i].required_in_array) {
          return std::unexpected(invalid_length(i, shape.length_text));
        }
        continue;
      }
      if (auto status = fields[i].read((*array)[i]); !status) return status;
    }
    if (array->size() > fields.size()) {
      if (shape.too_long == TooLong::FewerElements) {
        return std::unexpected(invalid_length(array->size(), "fewer elements in array"));
      }
      return std::unexpected(invalid_length(
          array->size(), fmt::format("{} element{} in sequence", fields.size(),
                                     fields.size() == 1 ? "" : "s")));
    }
    return {};
  }
  return std::unexpected(invalid_type(v, shape.expected));
}

}  // namespace qv::manifest::detail
