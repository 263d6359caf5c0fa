#pragma once
// What the core's install planning, plan execution and dependency solver ask of the library: the
// requirement-cycle warnings of a plan, the enabled versions of the active profile, the solver's
// view of an installed version and the catalogue data kept with a newly installed version.

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qv/core/install/install_plan_records.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/core_types/library/library_repo.hpp"

namespace qv::core {

using namespace qv::core_types;

// "These mods require each other: {cycle}. They can be installed, but no load order loads every
// dependency first." (a warning without code) for each group of mods that require each other once
// the plan is installed: the planned versions (with the dependencies the service published for
// them) take the place of what the install's active profile enables for the same mods.
CoreResult<std::vector<Issue>> check_install_plan(LibraryRepo& repo, const std::string& install_id,
                                                  const std::vector<ResolvedItem>& items,
                                                  const PlanDetails& details);

// The mods the install's active profile enables, in entry order, each with the version it points
// at; entries whose version is no longer installed are left out.
CoreResult<std::vector<RefVersion>> active_profile_enabled_versions(LibraryRepo& repo, const std::string& install_id);

// The solver's view of an installed version: its manifest's dependencies, conflicts and provided
// ids in manifest order, without launcher capabilities.
InstalledPackage solver_item_from_installed(const StoredVersion& version);

// The catalogue data kept with a version installed from a plan: from the mod's details (and the
// entry of its version list with exactly the planned version) and from the version's details,
// each when given; whether the version runs code comes from the plan. Plan execution knows it as
// plan_item_compat.
RemoteMeta build_remote_meta(const ResolvedItem& item, const RemoteMod* mod, const RemoteVersionDetail* version);

// The plans an install service keeps between planning and execution, behind one mutex.
template <class Plan>
struct InstallPlanState {
  std::mutex mutex;
  std::vector<std::string> plan_ids;  // oldest first
  std::map<std::string, Plan, std::less<>> plans;
};

class InstallService;

// Forgets a plan: every occurrence of its id in the service's plan list (the others keep their
// order) and the plan stored under it. An unknown id is no error. Holds the service's state lock
// for the whole removal. The update apply calls it `forget_held_plan`.
void discard_install_plan(InstallService& service, std::string_view plan_id);
// The same inside a hold of the state lock that the caller already has (`held`, from
// `InstallService::lock_state`), so that looking at a plan and removing it are one step.
void discard_install_plan(InstallService& service, std::string_view plan_id, const std::unique_lock<std::mutex>& held);

}  // namespace qv::core
