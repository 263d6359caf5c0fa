#pragma once
// Carrying out a deploy: applying its ops with backups and checkpoints, rolling it back, running
// it from plan to journal, and recovering one that was interrupted.
#include <functional>

#include "qv/deploy/engine.hpp"
#include "qv/deploy/journal.hpp"
#include "qv/deploy/planning.hpp"

namespace qv::deploy {

// Applies the ops of `pending` from `completed` on; a failed op is rolled back before the error
// is returned.
DeployResult<void> apply_pending(DeployEngine& engine, const InstallContext& ctx, PendingDeploy& pending,
                                 const ProgressFn& progress, const CancelFlag& cancel);

// The rollback knows the staging root alone: `engine` is the run's own, already seen below the
// install's folders whose links are not followed (DeployEngine::below), as the callers' are.
DeployResult<void> roll_back_deploy(DeployEngine& engine, const Path& staging_root, PendingDeploy& pending,
                                    const ProgressFn& progress);
DeployError handle_op_failure(DeployEngine& engine, const Path& staging_root, PendingDeploy& pending,
                              std::size_t index, DeployError error, const ProgressFn& progress);

// "20261217T071500123Z-0a1b2c3d"
std::string new_deploy_id();
// The plan is taken by value: a caller that has no more use for it moves it in, and its ops become
// the pending deploy's without a copy. A caller that already holds the staging lock, has seen no
// pending deploy and has just read the journal in force hands that journal in as `held`, or lends
// it when it keeps it unchanged until the run returns; without it the run takes the lock and reads
// the journal itself. A deploy again of 100,000 deployed files through the job, its preflight,
// apply and run each reading the journal afresh: 0.37-0.39 s, peak memory +107 MiB; read once in
// the job and lent to the run: 0.29-0.32 s, +67 MiB (tmpfs, medians of 5, load 7-9).
DeployResult<Journal> run_deploy(DeployEngine& engine, const InstallContext& ctx, DeployPlan plan,
                                 const std::string& deploy_id, const ProgressFn& progress, const CancelFlag& cancel,
                                 std::optional<Lent<Journal>> held = std::nullopt);
DeployResult<Journal> deploy_with_new_id(DeployEngine& engine, const InstallContext& ctx, DeployPlan plan,
                                         const ProgressFn& progress, const CancelFlag& cancel,
                                         std::optional<Lent<Journal>> held = std::nullopt);
DeployResult<Journal> complete_deploy(DeployEngine& engine, const InstallContext& ctx, const PendingDeploy& pending);

struct RecoveryOutcome {
  enum class Kind { NothingToDo, RolledForward, RolledBack };
  Kind kind = Kind::NothingToDo;
  std::string deploy;
  std::uint64_t ops = 0;   // RolledForward
  std::string reason;      // RolledBack
  bool operator==(const RecoveryOutcome&) const = default;
};

DeployResult<RecoveryOutcome> recover_pending_deploy(DeployEngine& engine, const InstallContext& ctx,
                                                     const ProgressFn& progress);
DeployResult<Journal> undeploy_everything(DeployEngine& engine, const InstallContext& ctx, const ProgressFn& progress,
                                          const CancelFlag& cancel);
// Index of the first op from `from` on whose staged source can't be used.
std::optional<std::size_t> find_op_with_unusable_source(Fs& fs, const DeployOpList& ops, std::size_t from);

}  // namespace qv::deploy
