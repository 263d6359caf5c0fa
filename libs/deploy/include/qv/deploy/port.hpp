#pragma once
// The deploy interface as the engine implements it, and the pieces it is built from: the error
// mapping, core.json, deploy contexts from the core's records, preflight and the helpers shared by
// the operations.
#include <memory>
#include <mutex>

#include "qv/core/deploy_port.hpp"
#include "qv/deploy/apply.hpp"
#include "qv/deploy/volume_probe.hpp"

namespace qv::deploy {

// ---- errors
core::CoreError to_core_error(const DeployError& e);
core::DeployIssue to_issue(const DeployError& e);

// ---- core.json
Sidecar load_sidecar(Fs& fs, const Path& staging_root);
// The same without a copy: the last core.json read is kept while its file stays the same.
std::shared_ptr<const Sidecar> shared_sidecar(Fs& fs, const Path& staging_root);
// Tells the memo of core.json that `sidecar` is what the file now holds (just saved).
void remember_sidecar(Fs& fs, const Path& staging_root, std::shared_ptr<const Sidecar> sidecar);
core::CoreResult<void> save_sidecar(Fs& fs, const Path& staging_root, const Sidecar& sidecar);
void prune_sidecar_sources(Sidecar& sidecar, const Journal& journal);

// ---- contexts
DeployMethod default_method(core::DeployPreference p);
std::string root_text(core::TargetRoot r);
InstallContext make_install_context(const core::GameInstallRecord& install, std::map<std::string, Path> roots,
                                    DeployMethod method);

// ---- what one deploy job keeps of an install while it lasts
// The deployment journals read (each with the identity of the file it was read from: a journal is
// always written beside and renamed over, so an unchanged identity is an unchanged content) and
// the operations the preflight of a plan checked, for the apply of the same plan.
struct JobMemo {
  struct ReadJournal {
    FileMeta meta;
    std::shared_ptr<const Journal> journal;
  };
  struct Checked {
    std::string deploy_id;
    std::shared_ptr<const Journal> journal;  // the journal the operations were planned against
    InstallContext context;
    DeployPlan plan;
  };
  std::mutex mutex;
  Path staging_root;
  std::optional<ReadJournal> deployed;    // deployed.json
  std::optional<ReadJournal> undeployed;  // undeployed.json
  std::optional<Checked> checked;
};
// The journal in force (a new one when there is none), through the job's memo when one is given.
DeployResult<std::shared_ptr<const Journal>> journal_in_force(Fs& fs, JobMemo* memo, const InstallContext& ctx);
// The undeployed journal (none when there is none or it is unreadable), through the memo likewise.
std::shared_ptr<const Journal> undeployed_journal(Fs& fs, JobMemo* memo, const Path& staging_root);
// Tells the memo that `journal` is now the content of the journal file `name` of the install.
void remember_journal(Fs& fs, JobMemo* memo, const Path& staging_root, std::string_view name,
                      std::shared_ptr<const Journal> journal);

struct DeployContext {
  InstallContext context;
  std::shared_ptr<const Sidecar> sidecar;
  std::shared_ptr<const Journal> journal;
};
core::CoreResult<DeployContext> open_deploy_context(Fs& fs, const core::GameInstallRecord& install,
                                                    JobMemo* memo = nullptr);
InstallContext plan_install_context(Fs& fs, const core::GameInstallRecord& install, const core::CorePlan& plan,
                                    JobMemo* memo = nullptr);
// The operations of the plan against the journal in force.
DeployResult<DeployPlan> plan_core_files(Fs& fs, const InstallContext& ctx, const core::CorePlan& plan,
                                         const Journal& journal);
Path join_relative_path(const Path& staging_folder, const std::string& path);

// ---- helpers of the port
std::optional<core::DeployTarget> check_target(std::string_view root, std::string_view rel);
core::DeployedState to_deployed_state(Fs& fs, const std::string& install_id, const Path& staging_root,
                                      const Journal& journal, const Sidecar& sidecar);
std::map<std::string, Path> roots_from_journal(const Journal& journal);
// Whether undeployed.json now holds `journal`.
bool write_undeployed_journal(Fs& fs, const Path& staging_root, const Journal& journal, bool remove);
std::vector<Path> leftover_targets(Fs& fs, const Journal& journal);

// ---- preflight
enum class PreflightCode {
  GameRunning, GameFolderMissing, NotWritable, NoSpace, PathTooLong, CaseCollision, OutsideRoots,
  SourceMissing, Interrupted, AnotherInstance, JournalMismatch,
};
struct PreflightIssue {
  std::optional<std::uint64_t> shortfall;
  std::string message;
  std::optional<Path> path;
  core::IssueSeverity severity = core::IssueSeverity::Error;
  PreflightCode code = PreflightCode::GameRunning;
};
// `in_force` is the journal in force as the caller has just read it.
std::vector<PreflightIssue> check_preflight(DeployEngine& engine, const InstallContext& ctx, const DeployPlan& plan,
                                            const Journal& in_force);

// ---- the port
class EngineDeployPort final : public core::DeployPort {
 public:
  explicit EngineDeployPort(std::shared_ptr<DeployEngine> engine) : engine_(std::move(engine)) {}
  DeployEngine& engine() { return *engine_; }

  std::shared_ptr<core::DeployJob> begin_job(const core::GameInstallRecord& install) override;

  std::vector<core::DeployIssue> preflight(const core::CorePlan& plan, const core::GameInstallRecord& install) override;
  core::CoreResult<std::vector<core::DeployTarget>> existing_originals(
      const core::GameInstallRecord& install, const std::map<core::TargetRoot, std::filesystem::path>& roots,
      const std::vector<core::DeployTarget>& targets) override;
  core::CoreResult<core::DeployedState> apply(const core::CorePlan& plan, const core::GameInstallRecord& install,
                                              const core::ProgressFn& progress,
                                              const core::CancelToken& cancel) override;
  core::CoreResult<core::RecoveryOutcome> recover(const core::GameInstallRecord& install) override;
  core::CoreResult<core::DeployedState> deployed_files(const core::GameInstallRecord& install) override;
  core::CoreResult<std::vector<core::DriftFinding>> drift(const core::GameInstallRecord& install) override;
  core::CoreResult<std::vector<core::DeployTarget>> unexpected_files(const core::GameInstallRecord& install) override;
  core::CoreResult<std::vector<core::DeployTarget>> undeployed_leftovers(const core::GameInstallRecord& install) override;

 private:
  // The memo of the job in progress on the install of `install`, if any.
  std::shared_ptr<JobMemo> memo_for(const core::GameInstallRecord& install);

  std::shared_ptr<DeployEngine> engine_;
  std::mutex job_mutex_;
  std::weak_ptr<JobMemo> job_;
};

std::shared_ptr<EngineDeployPort> new_deploy_port(std::shared_ptr<GameRunningProbe> probe,
                                                  std::shared_ptr<Fs> fs = linux_fs());

// Restores the vanilla game from a journal folder without the core's record of the install.
core::CoreResult<std::optional<core::RestoreReport>> recover_interrupted_deploy(DeployEngine& engine,
                                                                                 const Path& staging_root,
                                                                                 const ProgressFn& progress,
                                                                                 const CancelFlag& cancel);

// The volume probe as the core sees it.
class CoreVolumeProbe final : public core::VolumeProbePort {
 public:
  explicit CoreVolumeProbe(std::shared_ptr<VolumeProbe> probe) : probe_(std::move(probe)) {}
  core::CoreResult<core::VolumeInfo> probe(const std::filesystem::path& path) override;

 private:
  std::shared_ptr<VolumeProbe> probe_;
};

}  // namespace qv::deploy
