#include "qv/backend/library_records/auto_update_items.hpp"

#include "qv/core_types/ui_json.hpp"

namespace qv::backend {

void write_auto_update_items_field(manifest::JsonTextObject& object, std::string_view key,
                                   const std::vector<AutoUpdateItem>& items) {
  manifest::manifest_json_write_field_key(object, key);
  object.out() += ':';
  core_types::ui_json_write_list(items, object.out(), [](const AutoUpdateItem& item, std::string& text) {
    manifest::JsonTextObject entry(text);
    manifest::manifest_json_write_string_field(entry, "ref", item.ref.to_string());
    manifest::manifest_json_write_string_field(entry, "name", item.name);
    manifest::manifest_json_write_string_field(entry, "from", item.from);
    manifest::manifest_json_write_string_field(entry, "to", item.to);
    manifest::manifest_json_write_optional_field(entry, "reason", item.reason);
    entry.close();
  });
}

}  // namespace qv::backend
