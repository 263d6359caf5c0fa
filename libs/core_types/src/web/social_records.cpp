#include "qv/core_types/web/social_records.hpp"

#include <string>

namespace qv::core_types {

json::JsonValue follow_target_kind_json(FollowTargetKind kind) { return json::JsonValue(std::string(json::name_of(kind))); }

json::JsonValue report_subject_kind_json(ReportSubjectKind kind) {
  return json::JsonValue(std::string(json::name_of(kind)));
}

}  // namespace qv::core_types
