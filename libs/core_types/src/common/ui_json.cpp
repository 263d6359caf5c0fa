#include "qv/core_types/common/ui_json.hpp"

#include "qv/core_types/web/revocation_records.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::core_types {

void write_json_key(JsonTextObject& object, std::string_view key) {
  manifest::manifest_json_write_field_key(object, key);
  object.out() += ':';
}

void write_json_str_field(JsonTextObject& object, std::string_view key, std::string_view value) {
  write_json_key(object, key);
  json::write_string(value, object.out());
}

void write_json_bool_field(JsonTextObject& object, std::string_view key, bool value) {
  write_json_key(object, key);
  object.out() += value ? "true" : "false";
}

void write_json_u64_field(JsonTextObject& object, std::string_view key, std::uint64_t value) {
  write_json_key(object, key);
  json::write_unsigned(value, object.out());
}

void write_json_opt_str(std::string& out, const std::optional<std::string>& value) {
  if (value) {
    json::write_string(*value, out);
  } else {
    out += "null";
  }
}

void write_json_opt_u64_field(JsonTextObject& object, std::string_view key, const std::optional<std::uint64_t>& value) {
  if (value) {
    write_json_u64_field(object, key, *value);
    return;
  }
  write_json_key(object, key);
  object.out() += "null";
}

std::string ui_time_text(platform::TimePoint time) { return platform::format_rfc3339_auto(time, platform::UtcSuffix::z); }

void ui_json_write_time_field(JsonTextObject& object, std::string_view key, platform::TimePoint time) {
  write_json_str_field(object, key, ui_time_text(time));
}

void put_json_str_field(json::Object& object, std::string_view key, std::string_view value) {
  object.insert_or_assign(std::string(key), std::string(value));
}

void put_json_opt_str_field(json::Object& object, std::string_view key, const std::optional<std::string>& value) {
  object.insert_or_assign(std::string(key), value ? json::JsonValue(*value) : json::JsonValue(nullptr));
}

void put_json_bool_field(json::Object& object, std::string_view key, bool value) { object.insert_or_assign(std::string(key), value); }

void put_json_u64_field(json::Object& object, std::string_view key, std::uint64_t value) {
  object.insert_or_assign(std::string(key), value);
}

void put_json_opt_u64_field(json::Object& object, std::string_view key, const std::optional<std::uint64_t>& value) {
  object.insert_or_assign(std::string(key), value ? json::JsonValue(*value) : json::JsonValue(nullptr));
}

void put_json_datetime_field(json::Object& object, std::string_view key, platform::TimePoint time) {
  object.insert_or_assign(std::string(key), ui_time_text(time));
}

void put_json_severity_field(json::Object& object, RevocationSeverity severity) {
  put_json_str_field(object, "severity", revocation_severity_name(severity));
}

}  // namespace qv::core_types
