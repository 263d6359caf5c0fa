#pragma once
// The checks of the mods a profile enables before they are deployed: dependencies, declared
// conflicts, requirement cycles, the loaders the game build supports and roots that only a loader
// reads. Every finding is an issue; the check itself never fails.

#include <set>
#include <span>
#include <vector>

#include "qv/core/deploy/mod_file_collection.hpp"
#include "qv/core_types/common/folded_text.hpp"
#include "qv/core_types/deploy/deploy_plan_issue.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/gsd/model.hpp"

namespace qv::core {

using namespace qv::core_types;

// `views`: the enabled versions in profile order; `definition`: narrowed to the install's build;
// `used_roots`: the roots the deployment places files into. Issues sorted by kind, then message,
// without repeats.
std::vector<DeployPlanIssue> solve_requirements(std::span<const VersionView> views, const StoredInstall& install,
                                                const gsd::model::Gsd& definition,
                                                const std::set<TargetRoot>& used_roots);

namespace solver {
using core::solve_requirements;
}  // namespace solver

}  // namespace qv::core
