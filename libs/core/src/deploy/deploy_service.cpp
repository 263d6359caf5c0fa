#include "qv/core/deploy/deploy_service.hpp"

#include <algorithm>
#include <type_traits>

#include <fmt/format.h>

#include "qv/core/deploy/deploy_planner.hpp"
#include "qv/core/install/install_roots.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core/updates/revocation_store.hpp"
#include "qv/platform/log.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace {

// The plan's issues, then the preflight findings.
std::vector<DeployIssue> all_issues(const DeploymentPlan& plan) {
  std::vector<DeployIssue> issues;
  issues.reserve(plan.issues.size() + plan.preflight.size());
  for (const auto& issue : plan.issues) issues.push_back(to_deploy_issue(issue));
  issues.insert(issues.end(), plan.preflight.begin(), plan.preflight.end());
  return issues;
}

std::optional<CoreError> blocking_error(const DeploymentPlan& plan) {
  const auto issues = all_issues(plan);
  auto first = std::find_if(issues.begin(), issues.end(),
                            [](const DeployIssue& issue) { return issue.severity == IssueSeverity::Error; });
  if (first == issues.end()) return std::nullopt;
  switch (first->kind) {
    case IssueCode::GameRunning:
      return CoreError::game_running();
    case IssueCode::RootNotWritable:
      return CoreError::permission_denied(first->message);
    case IssueCode::MissingDependency:
    case IssueCode::DeclaredConflict: {
      std::vector<std::string> messages;
      for (const auto& issue : issues) {
        if (issue.severity == IssueSeverity::Error) messages.push_back(issue.message);
      }
      return CoreError::dependency_unsatisfied(first->message, std::move(messages));
    }
    case IssueCode::Revoked:
    case IssueCode::LaunchMethodRequired:
    case IssueCode::LauncherConflict:
    case IssueCode::LauncherRootShared:
      return CoreError::conflict(first->message);
    default:
      return CoreError::deploy_failed(first->message);
  }
}

bool builds_equal(const std::optional<manifest::BuildVersion>& a, const std::optional<manifest::BuildVersion>& b) {
  if (!a || !b) return !a && !b;
  return manifest::build_versions_equal(*a, *b);
}

// Runs `body` holding the deploy lock; the lock is given back on every way out.
template <class F>
auto holding(std::mutex& lock, F&& body) {
  std::lock_guard guard(lock);
  return body();
}

}  // namespace

DeployPreview deploy_preview_of(const DeploymentPlan& plan) {
  DeployPreview preview;
  preview.up_to_date = plan.change_count() == 0;
  preview.add = plan.counts.add;
  preview.replace = plan.counts.replace;
  preview.remove = plan.counts.remove;
  preview.conflicts = plan.conflicts;
  preview.issues = all_issues(plan);
  return preview;
}

CoreResult<DeploymentPlan> DeployService::preview_deploy(const std::string& install_id,
                                                         const std::optional<std::string>& profile_id) const {
  auto install = get_game_install(*ports_.repo, install_id);
  if (!install) return std::unexpected(install.error());
  auto profile = resolve_profile_for_install(*ports_.repo, install_id, profile_id);
  if (!profile) return std::unexpected(profile.error());
  return plan_deployment(ports_, *install, *profile, PlanOpsKept::All, VersionReads::AlsoAhead);
}

template <class Result>
CoreResult<Result> DeployService::apply_plan(const StoredInstall& install, const DeploymentPlan& plan,
                                             DeploymentPlan* owned, const ProgressFn& progress,
                                             const CancelToken& cancel) const {
  if (ports_.game->is_running(install)) return std::unexpected(CoreError::game_running());
  if (auto refused = blocking_error(plan)) return std::unexpected(std::move(*refused));
  if (cancel && cancel->load()) return std::unexpected(CoreError::cancelled());
  const bool generated = std::any_of(plan.files().begin(), plan.files().end(), [](const auto& entry) {
    return std::holds_alternative<PlanGeneratedOrigin>(entry.second.origin);
  });
  if (generated) {
    if (auto backed_up = ports_.repo->backup_native_storage(); !backed_up) return std::unexpected(backed_up.error());
  }
  const GameInstallRecord record = deploy_record_of(install);
  if (plan.change_count() == 0 && plan.base_deploy_id) {
    auto current = ports_.deploy->deployed_files(record);
    if (!current) return std::unexpected(std::move(current.error()));
    // A deployed file the player changed and the plan no longer wants takes no operation, yet the
    // deployment must let go of it: the engine's run does that. Without such a file nothing is run.
    // Returning the state unchanged here would keep such files listed as deployed: Restore vanilla
    // after the player changed every deployed file would fail with "{} deployed file(s) ... could
    // not be restored", while the same restore with one more file to take out lets go of them.
    const bool lets_go = std::any_of(current->files.begin(), current->files.end(),
                                     [&](const auto& deployed) { return !plan.files().contains(deployed.first); });
    if (!lets_go) {
      if constexpr (std::is_same_v<Result, DeploySummary>) {
        return summary_of(*current);
      } else {
        return current;
      }
    }
  }
  if (owned && plan.checked) {
    // A large plan holds each file several times over: the engine's copy is the one still needed.
    // Moved from, not assigned `{}`: a vector assigned an empty list keeps its storage.
    owned->planned = PlannedFiles{};
    owned->ops = std::vector<PlanOp>{};
    owned->conflicts = std::vector<FileConflict>{};
  }
  // The plan the preflight took; a plan this service owns hands it over whole, so that the engine
  // frees its files once it has planned them.
  std::shared_ptr<CorePlan> core_plan = plan.checked;
  if (!core_plan) core_plan = std::make_shared<CorePlan>(to_core_plan(plan));
  if (owned) owned->checked.reset();
  auto state = [&] {
    if constexpr (std::is_same_v<Result, DeploySummary>) {
      return ports_.deploy->apply_in_brief(std::move(core_plan), record, progress, cancel);
    } else {
      return ports_.deploy->apply(*core_plan, record, progress, cancel);
    }
  }();
  if (!state) return state;
  ports_.events->forward_core_event(LibraryChanged{install.id, plan.profile_id});
  return state;
}

template <class Result>
CoreResult<Result> DeployService::deploy_profile(const std::string& install_id, const ProgressFn& progress,
                                                 const CancelToken& cancel) const {
  return holding(*lock_, [&]() -> CoreResult<Result> {
    auto install = get_game_install(*ports_.repo, install_id);
    if (!install) return std::unexpected(install.error());
    const auto job = ports_.deploy->begin_job(deploy_record_of(*install));
    auto profile = active_profile_of_install(*ports_.repo, install_id);
    if (!profile) return std::unexpected(profile.error());
    auto plan = plan_deployment(ports_, *install, *profile, PlanOpsKept::Counted);
    if (!plan) return std::unexpected(plan.error());
    auto state = apply_plan<Result>(*install, *plan, &*plan, progress, cancel);
    if (!state) return state;
    remember_deployed_build(install_id);
    return state;
  });
}

CoreResult<DeployedState> DeployService::deploy_active_profile(const std::string& install_id,
                                                               const ProgressFn& progress,
                                                               const CancelToken& cancel) const {
  return deploy_profile<DeployedState>(install_id, progress, cancel);
}

CoreResult<DeploySummary> DeployService::deploy_active_profile_in_brief(const std::string& install_id,
                                                                        const ProgressFn& progress,
                                                                        const CancelToken& cancel) const {
  return deploy_profile<DeploySummary>(install_id, progress, cancel);
}

CoreResult<DeployedState> DeployService::deploy_clean(const std::string& install_id, const ProgressFn& progress,
                                                      const CancelToken& cancel) const {
  return holding(*lock_, [&]() -> CoreResult<DeployedState> {
    auto install = get_game_install(*ports_.repo, install_id);
    if (!install) return std::unexpected(install.error());
    const auto job = ports_.deploy->begin_job(deploy_record_of(*install));
    auto plan = plan_deployment(ports_, *install, std::nullopt, PlanOpsKept::Counted);
    if (!plan) return std::unexpected(plan.error());
    return apply_deploy_plan(*install, std::move(*plan), progress, cancel);
  });
}

CoreResult<DeployedState> DeployService::undeploy_all(const StoredInstall& install, const ProgressFn& progress,
                                                      const CancelToken& cancel) const {
  return holding(*lock_, [&]() -> CoreResult<DeployedState> {
    const auto job = ports_.deploy->begin_job(deploy_record_of(install));
    if (auto recovered = ports_.deploy->recover(deploy_record_of(install)); !recovered) {
      return std::unexpected(recovered.error());
    }
    auto plan = plan_deployment(ports_, install, std::nullopt, PlanOpsKept::Counted);
    if (!plan) return std::unexpected(plan.error());
    auto state = apply_plan<DeployedState>(install, *plan, &*plan, progress, cancel);
    if (!state) return state;
    if (auto left = check_undeploy_leftovers(install, *state); !left) return std::unexpected(left.error());
    return state;
  });
}

CoreResult<RecoveryOutcome> DeployService::recover(const std::string& install_id) const {
  return holding(*lock_, [&]() -> CoreResult<RecoveryOutcome> {
    auto install = get_game_install(*ports_.repo, install_id);
    if (!install) return std::unexpected(install.error());
    return ports_.deploy->recover(deploy_record_of(*install));
  });
}

CoreResult<ProfileConflicts> DeployService::compute_profile_conflicts(
    const StoredInstall& install, const std::optional<std::string>& profile_id) const {
  auto profile = resolve_profile_for_install(*ports_.repo, install.id, profile_id);
  if (!profile) return std::unexpected(profile.error());
  auto enabled = load_enabled_versions(*ports_.repo, install, *profile);
  if (!enabled) return std::unexpected(enabled.error());
  // The conflicts alone, without the profile's file map: the conflicts list is the one caller and
  // shows only them. The `conflicts_get` command at 10,000 deployed mods of five files each answers
  // in 16 ms instead of 33-34 ms, and again right after a start in 17-20 ms instead of 37 ms
  // (library_scale_bench, two runs of each build, one after the other).
  CollectedFiles collected = collect_mod_files(enabled_version_views(enabled->versions), FilesWanted::ConflictsOnly);
  return ProfileConflicts{std::move(collected.conflicts)};
}

CoreResult<DeployedState> DeployService::apply_deploy_plan(const StoredInstall& install, DeploymentPlan&& plan,
                                                           const ProgressFn& progress,
                                                           const CancelToken& cancel) const {
  return apply_plan<DeployedState>(install, plan, &plan, progress, cancel);
}

CoreResult<void> DeployService::check_undeploy_leftovers(const StoredInstall& install,
                                                         const DeployedState& state) const {
  if (!state.files.empty() || !state.backups.empty()) {
    return std::unexpected(CoreError::deploy_failed(fmt::format("{} deployed file(s) and {} backup(s) could not be restored.",
                                                                state.files.size(), state.backups.size())));
  }
  auto leftovers = ports_.deploy->undeployed_leftovers(deploy_record_of(install));
  if (!leftovers) return std::unexpected(leftovers.error());
  if (leftovers->empty()) return {};
  const DeployTarget& first = leftovers->front();
  return std::unexpected(CoreError::deploy_failed(fmt::format("The game folder still contains {} file(s) of the removed "
                                                              "mods (first: {}:/{}).",
                                                              leftovers->size(), target_root_name(first.root),
                                                              first.path)));
}

void DeployService::remember_deployed_build(const std::string& install_id) const {
  auto warn = [&](const CoreError& error) {
    platform::log_warn(kDeployLogTarget, "could not remember the deployed game build",
                       {{"install", install_id}, {"error", error.message()}});
  };
  auto install = get_game_install(*ports_.repo, install_id);
  if (!install) return warn(install.error());
  if (builds_equal(install->build_version, install->last_seen_build)) return;
  install->last_seen_build = install->build_version;
  if (auto saved = ports_.repo->save_install(*install); !saved) warn(saved.error());
}

}  // namespace qv::core
