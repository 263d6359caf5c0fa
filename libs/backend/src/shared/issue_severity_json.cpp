#include "qv/backend/shared/issue_severity_json.hpp"

#include "qv/manifest/writers/json_text_sink.hpp"

namespace qv::backend {

void write_severity_field(manifest::JsonTextObject& object, core_types::IssueSeverity severity) {
  manifest::manifest_json_write_string_field(object, "severity", core_types::issue_severity_text(severity));
}

}  // namespace qv::backend
