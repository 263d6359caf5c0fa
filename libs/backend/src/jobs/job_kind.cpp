#include "qv/backend/jobs/job_kind.hpp"

namespace qv::backend {

std::string_view job_kind_variant(JobKind kind) {
  switch (kind) {
    case JobKind::install: return "Install";
    case JobKind::download: return "Download";
    case JobKind::deploy: return "Deploy";
    case JobKind::undeploy: return "Undeploy";
    case JobKind::update: return "Update";
    case JobKind::restore: return "Restore";
    case JobKind::build: return "Build";
    case JobKind::publish: return "Publish";
    case JobKind::migrate: return "Migrate";
  }
  return "Install";
}

json::JsonValue job_kind_to_json_value(JobKind kind) { return json::JsonValue(job_kind_name(kind)); }

}  // namespace qv::backend
