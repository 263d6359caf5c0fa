#include "qv/backend/install/loader_status.hpp"

#include <cstddef>
#include <utility>

#include "qv/backend/shared/record_part_readers.hpp"
#include "qv/backend/shared/value_writers.hpp"
#include "qv/backend/studio/studio_records.hpp"
#include "qv/core_types/common/ui_json.hpp"
#include "qv/manifest/writers/json_text_sink.hpp"

namespace qv::backend {

json::Result<LoaderPresence> LoaderPresence::deserialize(const json::JsonValue& value) { return read_named<LoaderPresence>(value); }

json::Status LoaderPresence::next_element(json::Reader& element, LoaderPresence& out) {
  return read_by_deserialize(element, out);
}

namespace {

// One core row as a JSON object, its members in the record's order.
json::JsonValue loader_row_value(const core::LoaderEntry& row) {
  json::Array required_by;
  required_by.reserve(row.required_by.size());
  for (const auto& ref : row.required_by) required_by.emplace_back(ref);
  json::Object o;
  o.insert_or_assign("id", row.id);
  o.insert_or_assign("name", row.name);
  o.insert_or_assign("ref", text_or_null(row.ref));
  o.insert_or_assign("installedVersion", text_or_null(row.installed_version));
  o.insert_or_assign("enabled", row.enabled);
  o.insert_or_assign("supportedRange", text_or_null(row.supported_range));
  o.insert_or_assign("status", std::string(core::loader_presence_text(row.status)));
  o.insert_or_assign("updateAvailable", text_or_null(row.update_available));
  o.insert_or_assign("requiredBy", std::move(required_by));
  o.insert_or_assign("unmanaged", row.unmanaged);
  return json::JsonValue(std::move(o));
}

}  // namespace

std::expected<std::vector<LoaderStatus>, AppError> reshape_loader_statuses(const std::vector<core::LoaderEntry>& rows) {
  json::Array values;
  values.reserve(rows.size());
  for (const auto& row : rows) values.push_back(loader_row_value(row));
  return reshape<std::vector<LoaderStatus>>(json::JsonValue(std::move(values)));
}

std::string loader_statuses_to_json(const std::vector<LoaderStatus>& rows) {
  std::string out;
  core_types::ui_json_write_list(rows, out, [](const LoaderStatus& row, std::string& text) {
    manifest::JsonTextObject object(text);
    manifest::manifest_json_write_string_field(object, "id", row.id);
    manifest::manifest_json_write_string_field(object, "name", row.name);
    manifest::manifest_json_write_nullable_field(object, "ref", row.ref);
    manifest::manifest_json_write_nullable_field(object, "installedVersion", row.installed_version);
    manifest::manifest_json_write_bool_field(object, "enabled", row.enabled);
    manifest::manifest_json_write_nullable_field(object, "supportedRange", row.supported_range);
    manifest::manifest_json_write_string_field(object, "status", row.status.text());
    manifest::manifest_json_write_nullable_field(object, "updateAvailable", row.update_available);
    manifest::manifest_json_write_string_list_field(object, "requiredBy", row.required_by);
    manifest::manifest_json_write_bool_field(object, "unmanaged", row.unmanaged);
    object.close();
  });
  return out;
}

}  // namespace qv::backend
