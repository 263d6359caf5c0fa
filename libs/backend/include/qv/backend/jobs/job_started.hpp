#pragma once
// The answer of an operation that started a job: {"jobId"}; the job's end comes as an event.
#include <string>

namespace qv::backend {

struct JobStarted {
  std::string job_id;  // "job_" and 32 lower-case hexadecimal digits

  // {"jobId":"job_…"} as compact JSON text: the answer of every command that starts a job.
  static std::string serialize(const JobStarted& started);
  friend bool operator==(const JobStarted&, const JobStarted&) = default;
};

}  // namespace qv::backend
