#include "qv/backend/library_records/load_order_entry.hpp"

#include "qv/core_types/common/ui_json.hpp"

namespace qv::backend {

json::Result<LoadOrderEntry> LoadOrderEntry::deserialize(const json::JsonValue& value) {
  return json::from_value<LoadOrderEntry>(value);
}

void write_load_order_entries(const std::vector<LoadOrderEntry>& entries, std::string& out) {
  core_types::ui_json_write_list(entries, out, [](const LoadOrderEntry& entry, std::string& text) {
    manifest::JsonTextObject object(text);
    manifest::manifest_json_write_u32_field(object, "position", entry.position);
    manifest::manifest_json_write_string_field(object, "ref", entry.ref);
    manifest::manifest_json_write_string_field(object, "name", entry.name);
    manifest::manifest_json_write_string_field(object, "version", entry.version);
    manifest::manifest_json_write_nullable_field(object, "thumbnailUrl", entry.thumbnail_url);
    manifest::manifest_json_write_bool_field(object, "enabled", entry.enabled);
    manifest::manifest_json_write_bool_field(object, "locked", entry.locked);
    manifest::manifest_json_write_u32_field(object, "conflictsWon", entry.conflicts_won);
    manifest::manifest_json_write_u32_field(object, "conflictsLost", entry.conflicts_lost);
    object.close();
  });
}

}  // namespace qv::backend
