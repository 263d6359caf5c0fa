#include "qv/backend/shared/issue_severity_json.hpp"

#include <utility>

#include "qv/manifest/writers/json_text_sink.hpp"

namespace qv::backend {

void write_severity_field(manifest::JsonTextObject& object, core_types::IssueSeverity severity) {
  manifest::manifest_json_write_string_field(object, "severity", core_types::issue_severity_text(severity));
}

json::Result<core_types::IssueSeverity> issue_severity_from_value(const json::JsonValue& value) {
  return json::from_value<core_types::IssueSeverity>(value);
}

json::Status read_issue_severity_member(json::Reader& reader, core_types::IssueSeverity& out) {
  auto value = reader.read_value();
  if (!value) return std::unexpected(std::move(value.error()));
  auto severity = issue_severity_from_value(*value);
  if (!severity) return std::unexpected(reader.here(std::move(severity.error())));
  out = *severity;
  return {};
}

}  // namespace qv::backend
