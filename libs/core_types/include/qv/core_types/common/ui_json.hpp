#pragma once
// The member steps of the records the UI receives, in their two forms: compact JSON text whose keys
// come in the record's own order (`write_json_*`), and JSON object values being built for a
// record's round trip through its JSON form (`put_json_*`), whose members keep the byte order of
// their keys. Date-times are RFC 3339 in UTC with "Z", with a fraction of 3, 6 or 9 digits only
// when the time has one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qv/manifest/writers/json_text_sink.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/platform/time.hpp"

namespace qv::core_types {

enum class RevocationSeverity : std::uint8_t;

using manifest::JsonTextObject;

// --- Compact text. Each member step writes "," unless it is the object's first member, the key
// as an escaped JSON string and ":", then the value.

// The member's key and its colon; the value follows.
void write_json_key(JsonTextObject& object, std::string_view key);
void write_json_str_field(JsonTextObject& object, std::string_view key, std::string_view value);
void write_json_bool_field(JsonTextObject& object, std::string_view key, bool value);
void write_json_u64_field(JsonTextObject& object, std::string_view key, std::uint64_t value);
// A bare value after write_json_key: null, or the text as an escaped JSON string.
void write_json_opt_str(std::string& out, const std::optional<std::string>& value);
// The number, or null when absent.
void write_json_opt_u64_field(JsonTextObject& object, std::string_view key, const std::optional<std::uint64_t>& value);
void ui_json_write_time_field(JsonTextObject& object, std::string_view key, platform::TimePoint time);
std::string ui_time_text(platform::TimePoint time);

// "[", each item written by `write_item(item, out)`, separated by ",", "]".
template <typename Range, typename Writer>
void ui_json_write_list(const Range& items, std::string& out, Writer write_item) {
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!std::exchange(first, false)) out += ',';
    write_item(item, out);
  }
  out += ']';
}

// --- Object values. Each step sets one member of the object, replacing one of the same key.

void put_json_str_field(json::Object& object, std::string_view key, std::string_view value);
// The value's text form (`to_string`): a mod reference as "owner/slug", a version as its text.
template <typename T>
void put_json_display_field(json::Object& object, std::string_view key, const T& value) {
  put_json_str_field(object, key, value.to_string());
}
// null, or the text.
void put_json_opt_str_field(json::Object& object, std::string_view key, const std::optional<std::string>& value);
void put_json_bool_field(json::Object& object, std::string_view key, bool value);
void put_json_u64_field(json::Object& object, std::string_view key, std::uint64_t value);
// null, or the number.
void put_json_opt_u64_field(json::Object& object, std::string_view key, const std::optional<std::uint64_t>& value);
void put_json_datetime_field(json::Object& object, std::string_view key, platform::TimePoint time);
// "severity": "low", "high" or "critical".
void put_json_severity_field(json::Object& object, RevocationSeverity severity);

}  // namespace qv::core_types
