#pragma once
// The mods of an automatic-update report as the UI receives them: the stored items read back from
// their JSON value, and written compactly into the answer.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/manifest/writers/json_text_sink.hpp"
#include "qv/platform/json/reader.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

struct AutoUpdateItem {
  std::string ref;  // "owner/slug"
  std::string name;
  std::string from;
  std::string to;
  std::optional<std::string> reason;
  bool operator==(const AutoUpdateItem&) const = default;

  // An array of objects with the texts "ref", "name", "from" and "to" (a missing or repeated key
  // refused, other keys skipped) and "reason" missing, null or a text.
  static json::Result<std::vector<AutoUpdateItem>> deserialize(const json::JsonValue& value);
};

// The member `key` of a report being read: AutoUpdateItem::deserialize.
json::Status read_auto_update_items(json::Reader& reader, std::vector<AutoUpdateItem>& out);

// `"key":[{"ref":…,"name":…,"from":…,"to":…,"reason":…},…]` with "reason" only when set; an empty
// list as [].
void write_auto_update_items(manifest::JsonTextObject& object, std::string_view key, const std::vector<AutoUpdateItem>& items);

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::AutoUpdateItem> {
  using R = qv::backend::AutoUpdateItem;
  static constexpr std::string_view name = "AutoUpdateItem";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref),
      json::field("name", &R::name),
      json::field("from", &R::from),
      json::field("to", &R::to),
      json::field("reason", &R::reason),
  };
};
