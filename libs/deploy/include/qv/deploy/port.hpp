#pragma once
// The deploy interface as the engine implements it, and the pieces it is built from: the error
// mapping, core.json, deploy contexts from the core's records, preflight and the helpers shared by
// the operations.
#include "qv/core_types/deploy_port.hpp"
#include "qv/deploy/apply.hpp"
#include "qv/deploy/volume_probe.hpp"

namespace qv::deploy {

// ---- errors
core_types::CoreError to_core_error(const DeployError& e);
core_types::DeployIssue to_issue(const DeployError& e);

// ---- core.json
Sidecar load_sidecar(Fs& fs, const Path& staging_root);
core_types::CoreResult<void> save_sidecar(Fs& fs, const Path& staging_root, const Sidecar& sidecar);
void prune_sidecar_sources(Sidecar& sidecar, const Journal& journal);

// ---- contexts
DeployMethod default_method(core_types::DeployPreference p);
std::string root_text(core_types::TargetRoot r);
InstallContext make_install_context(const core_types::GameInstallRecord& install, std::map<std::string, Path> roots,
                                    DeployMethod method);
struct DeployContext {
  InstallContext context;
  Sidecar sidecar;
  Journal journal;
};
core_types::CoreResult<DeployContext> open_deploy_context(Fs& fs, const core_types::GameInstallRecord& install);
InstallContext plan_install_context(Fs& fs, const core_types::GameInstallRecord& install, const core_types::CorePlan& plan);
DeployResult<DeployPlan> plan_core_files(Fs& fs, const InstallContext& ctx, const core_types::CorePlan& plan);
Path join_relative_path(const Path& staging_folder, const std::string& path);

// ---- helpers of the port
std::optional<core_types::DeployTarget> check_target(std::string_view root, std::string_view rel);
core_types::DeployedState to_deployed_state(Fs& fs, const std::string& install_id, const Path& staging_root,
                                      const Journal& journal, const Sidecar& sidecar);
std::map<std::string, Path> roots_from_journal(const Journal& journal);
void write_undeployed_journal(Fs& fs, const Path& staging_root, const Journal& journal, bool remove);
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
  core_types::IssueSeverity severity = core_types::IssueSeverity::Error;
  PreflightCode code = PreflightCode::GameRunning;
};
std::vector<PreflightIssue> check_preflight(DeployEngine& engine, const InstallContext& ctx, const DeployPlan& plan);

// ---- the port
class EngineDeployPort final : public core_types::DeployPort {
 public:
  explicit EngineDeployPort(std::shared_ptr<DeployEngine> engine) : engine_(std::move(engine)) {}
  DeployEngine& engine() { return *engine_; }

  std::vector<core_types::DeployIssue> preflight(const core_types::CorePlan& plan, const core_types::GameInstallRecord& install) override;
  core_types::CoreResult<std::vector<core_types::DeployTarget>> existing_originals(
      const core_types::GameInstallRecord& install, const std::map<core_types::TargetRoot, std::filesystem::path>& roots,
      const std::vector<core_types::DeployTarget>& targets) override;
  core_types::CoreResult<core_types::DeployedState> apply(const core_types::CorePlan& plan, const core_types::GameInstallRecord& install,
                                              const core_types::ProgressFn& progress,
                                              const core_types::CancelToken& cancel) override;
  core_types::CoreResult<core_types::RecoveryOutcome> recover(const core_types::GameInstallRecord& install) override;
  core_types::CoreResult<core_types::DeployedState> deployed_files(const core_types::GameInstallRecord& install) override;
  core_types::CoreResult<std::vector<core_types::DriftFinding>> drift(const core_types::GameInstallRecord& install) override;
  core_types::CoreResult<std::vector<core_types::DeployTarget>> unexpected_files(const core_types::GameInstallRecord& install) override;
  core_types::CoreResult<std::vector<core_types::DeployTarget>> undeployed_leftovers(const core_types::GameInstallRecord& install) override;

 private:
  std::shared_ptr<DeployEngine> engine_;
};

std::shared_ptr<EngineDeployPort> new_deploy_port(std::shared_ptr<GameRunningProbe> probe,
                                                  std::shared_ptr<Fs> fs = linux_fs());

// Restores the vanilla game from a journal folder without the core's record of the install.
core_types::CoreResult<std::optional<core_types::RestoreReport>> recover_interrupted_deploy(DeployEngine& engine,
                                                                                 const Path& staging_root,
                                                                                 const ProgressFn& progress,
                                                                                 const CancelFlag& cancel);

// The volume probe as the core sees it.
class CoreVolumeProbe final : public core_types::VolumeProbePort {
 public:
  explicit CoreVolumeProbe(std::shared_ptr<VolumeProbe> probe) : probe_(std::move(probe)) {}
  core_types::CoreResult<core_types::VolumeInfo> probe(const std::filesystem::path& path) override;

 private:
  std::shared_ptr<VolumeProbe> probe_;
};

}  // namespace qv::deploy
