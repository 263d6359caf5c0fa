#include "qv/backend/jobs/job_started.hpp"

#include "qv/manifest/writers/json_text_sink.hpp"

namespace qv::backend {

std::string JobStarted::serialize(const JobStarted& started) {
  std::string out;
  manifest::JsonTextObject object(out);
  manifest::manifest_json_write_string_field(object, "jobId", started.job_id);
  object.close();
  return out;
}

}  // namespace qv::backend
