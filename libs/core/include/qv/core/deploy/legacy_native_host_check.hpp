#pragma once
// The check before a clean (unmodded) start: a file in the launcher folder that the launcher loads
// on every start, and that would stay in the game after all mods are taken out, blocks the start.

#include <map>
#include <optional>
#include <vector>

#include "qv/core/core_ports.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/deploy/deploy_plan_issue.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/core_types/library/library_repo.hpp"
#include "qv/gsd/eval.hpp"
#include "qv/gsd/port.hpp"

namespace qv::core {

using namespace qv::core_types;

// The ports the check asks: the definition (the install's launcher folder), the deploy engine (what the
// deployment holds, what is present outside it) and the library (the installed versions).
struct LegacyHostPorts {
  const gsd::GsdPort& gsd;
  DeployPort& deploy;
  LibraryRepo& repo;
};

// None when the start may go on, else the one issue that blocks it: a file named by an installed
// package's launcherConflicts (and, for a native-capable loader, a legacy host or bootstrap) that
// exists in the launcher folder outside the deployment, else one that taking the mods out would
// restore from a backup. Fails with the error of the definition, deploy or library call.
CoreResult<std::optional<DeployPlanIssue>> check_legacy_native_host(const LegacyHostPorts& ports,
                                                                    const StoredInstall& install);
// The same through the core's ports.
CoreResult<std::optional<DeployPlanIssue>> check_legacy_native_host(const CorePorts& ports,
                                                                    const StoredInstall& install);

// The planner's step for a loader that provides "qv6-native-v1": one issue for each legacy host or
// bootstrap file (of the roots the install has) that a planned file installs, that the current
// deployment holds, or that exists in the game outside the deployment, in that order of precedence.
// Fails with the error of the deploy engine.
CoreResult<std::vector<DeployPlanIssue>> legacy_native_host_issues(DeployPort& deploy, const StoredInstall& install,
                                                                   const gsd::EvaluatedRoots& roots,
                                                                   const DeployedState& deployment,
                                                                   const std::map<DeployTarget, PlannedFile>& planned);

}  // namespace qv::core
