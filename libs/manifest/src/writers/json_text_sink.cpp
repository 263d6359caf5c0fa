#include "qv/manifest/writers/json_text_sink.hpp"

#include <fmt/format.h>

#include "qv/platform/json/write.hpp"

namespace qv::manifest {

void manifest_json_write_field_key(JsonTextObject& object, std::string_view key) {
  if (!object.take_first()) object.out() += ',';
  json::write_string(key, object.out());
}

void manifest_json_write_map_key(JsonTextObject& object, std::string_view key) {
  manifest_json_write_field_key(object, key);
}

void manifest_json_write_string_field(JsonTextObject& object, std::string_view key,
                                      std::string_view value) {
  manifest_json_write_field_key(object, key);
  object.out() += ':';
  json::write_string(value, object.out());
}

void manifest_json_write_nullable_field(JsonTextObject& object, std::string_view key,
                                        const std::optional<std::string>& value) {
  manifest_json_write_field_key(object, key);
  object.out() += ':';
  if (value) {
    json::write_string(*value, object.out());
  } else {
    object.out() += "null";
  }
}

void manifest_json_write_optional_field(JsonTextObject& object, std::string_view key,
                                        const std::optional<std::string>& value) {
  if (value) manifest_json_write_nullable_field(object, key, value);
}

void manifest_json_write_u32_field(JsonTextObject& object, std::string_view key,
                                   std::uint32_t value) {
  manifest_json_write_field_key(object, key);
  object.out() += ':';
  fmt::format_to(std::back_inserter(object.out()), "{}", value);
}

void manifest_json_write_bool_field(JsonTextObject& object, std::string_view key, bool value) {
  manifest_json_write_field_key(object, key);
  object.out() += value ? ":true" : ":false";
}

void manifest_json_write_type_field(JsonTextObject& object, std::string_view tag) {
  manifest_json_write_string_field(object, "type", tag);
}

void manifest_json_write_string_list(std::string& out, std::span<const std::string> list) {
  out += '[';
  bool first = true;
  for (const auto& item : list) {
    if (!std::exchange(first, false)) out += ',';
    json::write_string(item, out);
  }
  out += ']';
}

void manifest_json_write_string_list_field(JsonTextObject& object, std::string_view key,
                                           std::span<const std::string> list) {
  manifest_json_write_field_key(object, key);
  object.out() += ':';
  manifest_json_write_string_list(object.out(), list);
}

void manifest_json_write_nonempty_string_list_field(JsonTextObject& object, std::string_view key,
                                                    std::span<const std::string> list) {
  if (!list.empty()) manifest_json_write_string_list_field(object, key, list);
}

void manifest_json_write_env_field(JsonTextObject& object,
                                   const std::map<std::string, std::string>& env) {
  manifest_json_write_field_key(object, "env");
  object.out() += ':';
  JsonTextObject map(object.out());
  for (const auto& [name, value] : env) manifest_json_write_string_field(map, name, value);
  map.close();
}

}  // namespace qv::manifest
