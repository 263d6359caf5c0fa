#include "qv/backend/loader_status.hpp"

#include <cstddef>
#include <utility>

#include "qv/backend/studio_records.hpp"
#include "qv/core_types/ui_json.hpp"
#include "qv/manifest/json_text_sink.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::backend {

json::Result<LoaderPresence> LoaderPresence::deserialize(const json::Value& value) {
  std::size_t index = 0;
  auto read = json::read_value(value, [&](json::Reader& reader) -> json::Status {
    auto found = reader.read_variant(names);
    if (!found) return std::unexpected(std::move(found.error()));
    index = *found;
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return LoaderPresence(static_cast<Value>(index));
}

json::Status read_loader_presence(json::Reader& reader, LoaderPresence& out) {
  auto value = reader.read_value();
  if (!value) return std::unexpected(std::move(value.error()));
  auto presence = LoaderPresence::deserialize(*value);
  if (!presence) return std::unexpected(reader.here(std::move(presence.error())));
  out = *presence;
  return {};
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
