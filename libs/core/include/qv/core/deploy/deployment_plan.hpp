#pragma once
// The deployment plan: the planned files compared with what stands deployed, one file operation
// per difference, the counts the preview shows, and the issues only that comparison reveals.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qv/core/deploy/mod_file_collection.hpp"
#include "qv/core_types/deploy/deploy_plan_issue.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"

namespace qv::core {

using namespace qv::core_types;

enum class PlanOpKind : std::uint8_t { Remove, Restore, Preserve, Add, Replace };

// One file operation. Add and Replace place the plan's planned file at the target: it is looked up
// in `DeploymentPlan::files()` by the target rather than copied into the operation (nothing reads
// an operation's file but through that map, and the engine takes the map over). With a copy in
// every operation the deploy job of 100,000 files grew its peak memory by 148 MiB on the disk and
// 139 MiB on tmpfs, against 131 and 128 MiB without (deploy_road_bench, one run after the other,
// load 10-13), where the deploy's goal is 100 MiB.
struct PlanOp {
  PlanOpKind kind = PlanOpKind::Remove;
  DeployTarget target;
  std::optional<DeployMethod> method;  // Add and Replace
};

struct PlanCounts {
  std::uint64_t add = 0;
  std::uint64_t replace = 0;
  std::uint64_t remove = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t preserved = 0;
  std::uint64_t restored = 0;
  std::uint64_t bytes_to_copy = 0;
  bool operator==(const PlanCounts&) const = default;
};

using RootFolders = std::map<TargetRoot, std::filesystem::path>;
using LinkMethods = std::map<TargetRoot, DeployMethod>;

struct DeploymentPlan {
  std::string plan_id;
  std::string install_id;
  std::vector<PlanOp> ops;
  std::vector<FileConflict> conflicts;
  // The files the plan places, until the engine's preflight takes the plan: then `checked` holds
  // them and this map is empty (a large plan would otherwise hold every file twice). Read them
  // through files().
  PlannedFiles planned;
  std::vector<PlanIssue> issues;
  std::optional<std::string> profile_id;
  std::optional<std::string> base_deploy_id;  // the deployment in place
  RootFolders roots;
  PlanCounts counts;
  LinkMethods link_methods;
  std::vector<DeployIssue> preflight;  // the deploy engine's findings, shown after the issues
  // The plan as the engine's preflight took it (to_core_plan of this one), handed to its apply as
  // it is; none for a plan made without a preflight. A deploy hands its own plan's over, for the
  // engine to take its files out of it as it plans them.
  std::shared_ptr<CorePlan> checked;

  // A deploy's plan keeps no operations once the engine's plan holds them (PlanOpsKept::Counted):
  // they are counted there, one change each.
  std::size_t change_count() const { return ops.empty() && checked ? checked->changes.size() : ops.size(); }
  const PlannedFiles& files() const { return checked ? checked->files : planned; }
};

struct PlanBuildInput {
  std::string plan_id;
  std::string install_id;
  CollectedFiles collected;
  std::vector<PlanIssue> issues;  // found so far
  std::optional<std::string> profile_id;
  const DeployedState* current = nullptr;
  RootFolders roots;
  LinkMethods link_methods;
  std::set<DeployTarget> existing;  // planned targets holding a file the deployment does not own
  std::vector<DriftFinding> states;
};

DeploymentPlan build_deployment_plan(PlanBuildInput input);

// The link method a planned file is placed with: copy for a generated file, else its root's.
DeployMethod planned_link_method(const PlannedFile& file, TargetRoot root, const LinkMethods& methods);

// The plan as the deploy engine takes it.
CorePlan to_core_plan(const DeploymentPlan& plan);
// The same, taking the plan's files instead of copying them: `plan.planned` is left empty.
CorePlan take_core_plan(DeploymentPlan& plan);
// A plan issue as the deploy engine's record of an issue.
DeployIssue to_deploy_issue(const DeployPlanIssue& issue);

// The warning that files of `names` are placed by `word` ("hard-linked", "copied") instead of the
// requested link method.
std::string method_fallback_text(DeployMethod requested, std::string_view names, std::string_view word);

// Warnings where an explicit hard-link or symbolic-link preference can't be honoured, one per
// method actually used, naming the roots.
std::vector<DeployPlanIssue> deploy_method_issues(DeployPreference preference, const LinkMethods& methods,
                                                  const std::set<TargetRoot>& used_roots);

}  // namespace qv::core
