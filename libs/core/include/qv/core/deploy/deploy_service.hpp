#pragma once
// The core's one road to the game folder: previews, deploys of the active profile, clean deploys,
// taking every mod out and recovering an interrupted deploy, one changing operation at a time.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qv/core/core_ports.hpp"
#include "qv/core/deploy/deployment_plan.hpp"
#include "qv/core/deploy/mod_file_collection.hpp"

namespace qv::core {

// The log target of the deploy service.
inline constexpr std::string_view kDeployLogTarget = "qv_core::app::deploy";

// What the deploy preview shows.
struct DeployPreview {
  bool up_to_date = false;
  std::uint64_t add = 0;
  std::uint64_t replace = 0;
  std::uint64_t remove = 0;
  std::vector<FileConflict> conflicts;
  std::vector<DeployIssue> issues;  // the plan's issues, then the preflight findings
};
DeployPreview deploy_preview_of(const DeploymentPlan& plan);

// The conflicts of a profile.
struct ProfileConflicts {
  std::vector<FileConflict> conflicts;
};

class DeployService {
 public:
  explicit DeployService(CorePorts ports) : ports_(std::move(ports)), lock_(std::make_shared<std::mutex>()) {}

  // The plan of the given profile (the install's active one without an id). Takes no lock.
  CoreResult<DeploymentPlan> preview_deploy(const std::string& install_id,
                                            const std::optional<std::string>& profile_id) const;
  // Plans and applies the install's active profile, then remembers the deployed game build.
  CoreResult<DeployedState> deploy_active_profile(const std::string& install_id, const ProgressFn& progress,
                                                  const CancelToken& cancel) const;
  // The same deploy for a caller that needs only to know that it took (a deploy job): the engine
  // does not describe every deployed file in its answer. The same files, journals, events and
  // texts; the deploy job of 100,000 files grew its peak resident memory by 103-106 MiB through
  // this form and by 202-209 MiB through the whole state, in the same time (deploy_road_bench,
  // disk and tmpfs, two runs each, one after the other).
  CoreResult<DeploySummary> deploy_active_profile_in_brief(const std::string& install_id, const ProgressFn& progress,
                                                           const CancelToken& cancel) const;
  // Plans and applies the vanilla game (no mods). Play's clean start calls it
  // `restore_vanilla_with_progress`.
  CoreResult<DeployedState> deploy_clean(const std::string& install_id, const ProgressFn& progress,
                                         const CancelToken& cancel) const;
  // Recovers, takes every mod out and checks that nothing of them is left; what stays deployed
  // then (nothing, once the check passes).
  CoreResult<DeployedState> undeploy_all(const StoredInstall& install, const ProgressFn& progress,
                                         const CancelToken& cancel) const;
  CoreResult<RecoveryOutcome> recover(const std::string& install_id) const;
  // Takes no lock.
  CoreResult<ProfileConflicts> compute_profile_conflicts(const StoredInstall& install,
                                                         const std::optional<std::string>& profile_id) const;

  // Refuses a plan with a blocking issue, a running game or a set cancel flag; otherwise hands it
  // to the deploy engine (or, when nothing changes, returns what is deployed). The plan is the
  // caller's no more: what the engine's copy of it holds as well (its planned files and
  // operations) is let go of before the engine applies that copy.
  CoreResult<DeployedState> apply_deploy_plan(const StoredInstall& install, DeploymentPlan&& plan,
                                              const ProgressFn& progress, const CancelToken& cancel) const;
  // After an empty deployment: fails while deployed files, backups or files of removed mods remain.
  // Play's clean start calls it `check_restore_complete`.
  CoreResult<void> check_undeploy_leftovers(const StoredInstall& install, const DeployedState& state) const;

 private:
  void remember_deployed_build(const std::string& install_id) const;
  // Result is DeployedState or DeploySummary.
  template <class Result>
  CoreResult<Result> deploy_profile(const std::string& install_id, const ProgressFn& progress,
                                    const CancelToken& cancel) const;
  template <class Result>
  CoreResult<Result> apply_plan(const StoredInstall& install, const DeploymentPlan& plan, DeploymentPlan* owned,
                                const ProgressFn& progress, const CancelToken& cancel) const;

  CorePorts ports_;
  std::shared_ptr<std::mutex> lock_;
};

}  // namespace qv::core
