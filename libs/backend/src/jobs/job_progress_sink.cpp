#include "qv/backend/jobs/job_progress_sink.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

namespace qv::backend {

JobProgressSink::JobProgressSink(std::shared_ptr<JobContext> job)
    : core::ProgressSink([job = std::move(job)](std::uint64_t done, std::uint64_t total, std::string_view message) {
        emit_job_progress_text(*job, done, total, message);
      }) {}

}  // namespace qv::backend
