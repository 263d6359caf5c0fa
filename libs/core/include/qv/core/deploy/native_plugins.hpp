#pragma once
// The native plug-in checks of a modded deployment: whether the enabled packages form a consistent
// native deployment, and the registry document that tells the loader what to load.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "qv/core_types/common/error.hpp"
#include "qv/core_types/deploy/deploy_plan_issue.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/core_types/deploy/native_registry.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/manifest/install_rules/install_evaluation.hpp"

namespace qv::core {

using namespace qv::core_types;

// One enabled version of the deployment, in profile order.
struct NativeVersionInput {
  const StoredVersion* version = nullptr;
  const manifest::OptionValues* options = nullptr;  // the profile entry's values
  std::span<const manifest::PackageFile> files;     // the package's files
};

// What the deploy planner collected: the files each target gets, and the targets that several
// packages fill.
struct NativePlanInput {
  const std::map<DeployTarget, PlannedFile>* planned = nullptr;
  const std::set<DeployTarget>* conflicts = nullptr;
};

// Most entry points one registry lists.
inline constexpr std::size_t kNativeRegistryMaxEntrypoints = 512;

// Builds the registry (schema version 1) of every native entry point of the enabled versions, in
// dependency order. The first failing check ends it with a Validation error without issues whose
// message names the cause; the planner turns it into one plan issue.
CoreResult<NativeRegistry> build_native_registry(const StoredInstall& install, const std::string& profile_id,
                                                std::span<const NativeVersionInput> versions,
                                                const NativePlanInput& plan);

// The native step of a modded deployment whose launch method provides "qv6-native-v1" (the
// planner asks): the registry file when the checks pass, or the plan issue (an error of the
// invalid-registry kind whose message is the failure's text).
struct NativeRegistryStep {
  std::optional<PlanGeneratedOrigin> file;
  std::optional<DeployPlanIssue> issue;
};
NativeRegistryStep plan_native_registry(const StoredInstall& install, const std::string& profile_id,
                                        std::span<const NativeVersionInput> versions, const NativePlanInput& plan);

}  // namespace qv::core
