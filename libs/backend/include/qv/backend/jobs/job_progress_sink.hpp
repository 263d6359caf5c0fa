#pragma once
// The core's progress callback over one job: every report (done, total, message) goes out as the
// job's throttled "job://progress". Long core operations run by a job are handed one of these.
#include <memory>

#include "qv/backend/jobs/job_context.hpp"
#include "qv/core/install/install_progress.hpp"

namespace qv::backend {

class JobProgressSink final : public core::ProgressSink {
 public:
  explicit JobProgressSink(std::shared_ptr<JobContext> job);
};

}  // namespace qv::backend
