#include "qv/backend/install/loader_status.hpp"

#include <cstddef>
#include <utility>

#include "qv/backend/shared/record_part_readers.hpp"
#include "qv/backend/studio/studio_records.hpp"
#include "qv/core_types/common/ui_json.hpp"
#include "qv/manifest/writers/json_text_sink.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::backend {

json::Result<LoaderPresence> LoaderPresence::deserialize(const json::Value& value) { return read_named<LoaderPresence>(value); }

json::Status LoaderPresence::next_element(json::Reader& element, LoaderPresence& out) {
  return read_by_deserialize(element, out);
}

std::expected<std::vector<LoaderStatus>, AppError> reshape_loader_statuses(const std::vector<core::LoaderStatus>& rows) {
  std::string text;
  core::write_loader_list_json(rows, text);
  auto value = json::parse(text);
  if (!value) return std::unexpected(unexpected_data_shape(value.error()));
  return reshape<std::vector<LoaderStatus>>(*value);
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
