#include "qv/backend/jobs/job_kind.hpp"

namespace qv::backend {

json::Value job_kind_to_json_value(JobKind kind) { return json::Value(job_kind_name(kind)); }

}  // namespace qv::backend
