#pragma once
// The planner's checks of the launcher folder: the launcher loads every library in it on every
// start, whichever mods are chosen, so two packages (or a package and a foreign file) must not
// be loaded from the same file there, and mods of another install sharing the folder block a deploy.

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qv/core/core_ports.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/deploy/deploy_plan_issue.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/gsd/eval.hpp"

namespace qv::core {

using namespace qv::core_types;

// The launcher folder of an install: none without a launch binding, when the evaluation of the
// definition fails or when it has no launcher root.
std::optional<std::filesystem::path> launcher_root_of_install(const gsd::GsdPort& gsd, const StoredInstall& install);

// For each enabled version (in profile order) and each of its launcherConflicts entries: an issue
// when a generated file or another mod's planned file would be loaded from that file, and one when
// a file not installed by this system lies there (or would come back from a backup when the
// deployed file is taken out). Nothing without a launcher root. Fails with the deploy engine's error.
CoreResult<std::vector<DeployPlanIssue>> launcher_conflict_issues(DeployPort& deploy, const StoredInstall& install,
                                                                  const gsd::EvaluatedRoots& roots,
                                                                  const DeployedState& deployment,
                                                                  const std::map<DeployTarget, PlannedFile>& planned,
                                                                  std::span<const StoredVersion> enabled);

// One issue for each other install that uses the same launcher folder and has deployed files in it.
// Nothing without a launcher root. Fails with the library's error; a deployment of another install
// that cannot be read is logged and skipped.
CoreResult<std::vector<DeployPlanIssue>> shared_launcher_root_issues(const CorePorts& ports, const std::string& install_id,
                                                                     const gsd::EvaluatedRoots& roots);

}  // namespace qv::core
