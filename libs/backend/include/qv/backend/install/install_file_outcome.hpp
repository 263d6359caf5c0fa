#pragma once
// What a picked file opens: a package installs as a job (`Job`, the job started), a plain archive
// opens the install wizard (`Wizard`, its session). The command writes the alternative's record
// alone, without a tag; the page tells the two apart by the member "jobId".
#include <variant>

#include "qv/backend/install/wizard_session.hpp"
#include "qv/backend/jobs/job_started.hpp"

namespace qv::backend {

struct InstallFileOutcome : std::variant<JobStarted, WizardSession> {
  using Job = JobStarted;
  using Wizard = WizardSession;
  using std::variant<Job, Wizard>::variant;
};

}  // namespace qv::backend
