#include "qv/backend/library_records/auto_update_items.hpp"

#include "qv/core_types/common/ui_json.hpp"

namespace qv::backend {

json::Result<std::vector<AutoUpdateItem>> AutoUpdateItem::deserialize(const json::JsonValue& value) {
  return json::from_value<std::vector<AutoUpdateItem>>(value);
}

json::Status read_auto_update_items(json::Reader& reader, std::vector<AutoUpdateItem>& out) {
  auto value = reader.read_value();
  if (!value) return std::unexpected(std::move(value.error()));
  auto items = AutoUpdateItem::deserialize(*value);
  if (!items) return std::unexpected(reader.here(std::move(items.error())));
  out = std::move(*items);
  return {};
}

void write_auto_update_items(manifest::JsonTextObject& object, std::string_view key, const std::vector<AutoUpdateItem>& items) {
  core_types::write_json_key(object, key);
  core_types::ui_json_write_list(items, object.out(), [](const AutoUpdateItem& item, std::string& text) {
    manifest::JsonTextObject entry(text);
    core_types::write_json_str_field(entry, "ref", item.ref);
    core_types::write_json_str_field(entry, "name", item.name);
    core_types::write_json_str_field(entry, "from", item.from);
    core_types::write_json_str_field(entry, "to", item.to);
    if (item.reason) core_types::write_json_str_field(entry, "reason", *item.reason);
    entry.close();
  });
}

}  // namespace qv::backend
