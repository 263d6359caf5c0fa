#include "qv/backend/library_records/auto_update_report.hpp"

#include "qv/backend/shared/reshape.hpp"
#include "qv/core_types/common/ui_json.hpp"

namespace qv::backend {

json::Result<AutoUpdateReport> AutoUpdateReport::deserialize(const json::JsonValue& value) {
  return json::from_value<AutoUpdateReport>(value);
}

void AutoUpdateReport::write_json(std::string& out) const {
  manifest::JsonTextObject object(out);
  core_types::write_json_str_field(object, "id", id);
  core_types::write_json_str_field(object, "installId", install_id);
  core_types::write_json_str_field(object, "at", at);
  write_auto_update_items(object, "updated", updated);
  write_auto_update_items(object, "needsConsent", needs_consent);
  write_auto_update_items(object, "skipped", skipped);
  core_types::write_json_u64_field(object, "available", available);
  if (postponed) core_types::write_json_str_field(object, "postponed", *postponed);
  object.close();
}

std::expected<AutoUpdateReport, AppError> reshape_auto_update_report(const core_types::AutoUpdateReport& report) {
  auto read = AutoUpdateReport::deserialize(report.to_value());
  if (!read) return std::unexpected(unexpected_data_shape(read.error()));
  return std::move(*read);
}

}  // namespace qv::backend
