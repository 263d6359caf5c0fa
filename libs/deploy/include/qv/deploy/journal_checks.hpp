#pragma once
// Checks and transformations around the deployed journal, and drift.
#include "qv/deploy/install_context.hpp"
#include "qv/deploy/journal.hpp"

namespace qv::deploy {

enum class DriftKind { TargetMissing, TargetModified, SourceMissing };

struct DriftEntry {
  std::string key;
  Path target;
  std::string mod_ref;
  std::string version_id;
  DriftKind kind;
};

Journal new_journal(const InstallContext& ctx);
DeployResult<Journal> load_journal_or_new(Fs& fs, const InstallContext& ctx);
DeployResult<void> check_game_root(Fs& fs, const InstallContext& ctx, const Journal& j);
DeployResult<void> check_op_targets(Fs& fs, const InstallContext& ctx, const std::vector<DeployOp>& ops);
Journal journal_after_apply(const InstallContext& ctx, const PendingDeploy& pending);
DeployResult<void> verify_applied(Fs& fs, const Journal& j, const std::vector<DeployOp>& ops);
DeployResult<std::vector<DriftEntry>> check_drift(Fs& fs, const InstallContext& ctx);
std::vector<Path> intact_targets(Fs& fs, const Journal& j);

}  // namespace qv::deploy
