#pragma once
// The deploy planner: which files the game folder must hold for a profile of an install (or for
// no profile: the vanilla game), taken from which packages, and what stands in the way. It reads
// the library, the definition and the deploy engine's records, and changes nothing.

#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "qv/core/core_ports.hpp"
#include "qv/core/deploy/deployment_plan.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/core_types/web/revocation_records.hpp"

namespace qv::core {

using namespace qv::core_types;

// One enabled profile entry whose version is installed: the version and its files as the
// library's repository shares them (never null).
struct EnabledVersion {
  std::shared_ptr<const StoredVersion> version;
  std::shared_ptr<const std::vector<StoredVersionFile>> files;
  manifest::OptionValues options;
};

struct EnabledVersions {
  std::vector<EnabledVersion> versions;  // in profile order
  std::vector<DeployPlanIssue> issues;   // entries whose version is no longer installed, or is not in its folder
};

// The profile's enabled versions with their files. A version whose recorded staging folder lies
// outside the install's staging root (links resolved: a damaged or foreign library.db) is left
// out with a blocking issue, so that no file from elsewhere is deployed into the game.
CoreResult<EnabledVersions> load_enabled_versions(LibraryRepo& repo, const StoredInstall& install,
                                                  const StoredProfile& profile);
std::vector<VersionView> enabled_version_views(std::span<const EnabledVersion> versions);

// One blocking issue per enabled version a stored revocation governs, naming the mod by its
// display name in the library.
CoreResult<std::vector<DeployPlanIssue>> revoked_version_issues(LibraryRepo& repo,
                                                                const std::optional<StoredRevocations>& stored,
                                                                std::span<const EnabledVersion> versions);

// Required launcher capabilities that the install's launch binding does not give.
std::vector<DeployPlanIssue> loader_requirement_issues(std::span<const EnabledVersion> versions,
                                                       const StoredInstall& install);

// How files are placed in each root: links where the staging folder and the root share a volume
// that allows them and the preference asks for them, else copies.
LinkMethods effective_link_methods(VolumeProbe& volumes, const StoredInstall& install, const RootFolders& roots);

// Every planned target that the deployment does not hold, in target order.
std::vector<DeployTarget> new_deploy_targets(const PlannedFiles& planned, const DeployedState& current);

// What a plan keeps of its file operations: all of them (a preview, which shows them), or only
// their number and what the engine takes of them (a deploy, which applies the plan).
enum class PlanOpsKept { All, Counted };
// When the planning reads the profile's enabled versions and their files from the library: at
// their own step, or also ahead, beside the steps before it (LibraryRepo::read_versions_ahead),
// their step then taking what was kept. Either way the plan, its error and what is logged are
// the same.
enum class VersionReads { AtTheirStep, AlsoAhead };

// The plan of the profile (or, without one, of the vanilla game) with the engine's preflight
// findings. Fails only when a service it asks fails.
CoreResult<DeploymentPlan> plan_deployment(const CorePorts& ports, const StoredInstall& install,
                                           const std::optional<StoredProfile>& profile,
                                           PlanOpsKept kept = PlanOpsKept::All,
                                           VersionReads reads = VersionReads::AtTheirStep);

}  // namespace qv::core
