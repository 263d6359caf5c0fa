#pragma once
// What a running job tells the page: its progress ("job://progress") and its one end
// ("job://finished").
#include <cstdint>
#include <optional>
#include <string>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/jobs/job_kind.hpp"

namespace qv::backend {

struct JobProgress {
  std::string job_id;
  JobKind kind = JobKind::install;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string message;
};

struct JobFinished {
  std::string job_id;
  bool ok = true;
  std::optional<AppError> error;  // present exactly when not ok
};

}  // namespace qv::backend
