#include "qv/core_types/web/social_records.hpp"

namespace qv::core_types {

std::string_view follow_target_kind_text(FollowTargetKind kind) {
  return kind == FollowTargetKind::User ? "user" : "project";
}

std::string_view report_subject_kind_text(ReportSubjectKind kind) {
  switch (kind) {
    case ReportSubjectKind::Version: return "version";
    case ReportSubjectKind::Comment: return "comment";
    case ReportSubjectKind::User: return "user";
    case ReportSubjectKind::Project: break;
  }
  return "project";
}

}  // namespace qv::core_types
