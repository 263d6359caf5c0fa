#include "qv/core_types/ui_json.hpp"

#include "qv/platform/json/write.hpp"

namespace qv::core_types {

void ui_json_write_u64_field(JsonTextObject& object, std::string_view key, std::uint64_t value) {
  manifest::manifest_json_write_field_key(object, key);
  object.out() += ':';
  json::write_unsigned(value, object.out());
}

void ui_json_write_nullable_u64_field(JsonTextObject& object, std::string_view key,
                                      const std::optional<std::uint64_t>& value) {
  if (value) {
    ui_json_write_u64_field(object, key, *value);
    return;
  }
  manifest::manifest_json_write_field_key(object, key);
  object.out() += ":null";
}

std::string ui_time_text(platform::TimePoint time) { return platform::format_rfc3339_auto(time, platform::UtcSuffix::z); }

void ui_json_write_time_field(JsonTextObject& object, std::string_view key, platform::TimePoint time) {
  manifest::manifest_json_write_string_field(object, key, ui_time_text(time));
}

}  // namespace qv::core_types
