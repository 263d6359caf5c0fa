#pragma once
// Field writers for the records the UI receives: compact JSON objects whose keys come in the
// record's own order. Texts, nullable texts, flags and string lists use the manifest's writers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qv/manifest/json_text_sink.hpp"
#include "qv/platform/time.hpp"

namespace qv::core_types {

using manifest::JsonTextObject;

void ui_json_write_u64_field(JsonTextObject& object, std::string_view key, std::uint64_t value);
// The number, or null when absent.
void ui_json_write_nullable_u64_field(JsonTextObject& object, std::string_view key,
                                      const std::optional<std::uint64_t>& value);
// RFC 3339 in UTC with "Z"; a fraction of 3, 6 or 9 digits only when the time has one.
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

}  // namespace qv::core_types
