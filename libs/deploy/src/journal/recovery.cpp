#include "qv/deploy/apply.hpp"

#include <algorithm>
#include <vector>

#include "qv/deploy/cleanup.hpp"
#include "qv/deploy/fsops.hpp"
#include "qv/deploy/journal_checks.hpp"
#include "qv/deploy/storage.hpp"
#include "qv/deploy/text.hpp"
#include "qv/platform/log.hpp"

namespace qv::deploy {

std::optional<std::size_t> find_op_with_unusable_source(Fs& fs, const DeployOpList& ops, std::size_t from) {
  for (std::size_t i = from; i < ops.size(); ++i) {
    const DeployOp& op = ops[i];
    if (!op.new_file || op.new_file->generated) continue;
    // A link here stands for the name surrogates (symbolic links, junctions) the Windows design
    // refuses: it is refused as it is, unfollowed, and anything else is what it says, so one look
    // without following gives what a followed look and a look for a link would.
    auto l = fs.lstat(op.new_file->source);
    if (!l || l->is_dir() || l->is_link()) return i;
  }
  return std::nullopt;
}

namespace {

constexpr const char* kRecoveryLog = "qv_deploy::engine";

}  // namespace

DeployResult<RecoveryOutcome> recover_pending_deploy(DeployEngine& given, const InstallContext& ctx,
                                                     const ProgressFn& progress) {
  DeployEngine engine = given.below(ctx);
  Fs& fs = engine.fs();
  auto lock = StagingLock::acquire(fs, ctx.staging_root, ctx.game_root);
  if (!lock) return std::unexpected(lock.error());
  auto read = read_pending_deploy(fs, journal_dir_of(ctx.staging_root));
  if (!read) return std::unexpected(std::move(read.error()));
  if (!*read) return RecoveryOutcome{};
  PendingDeploy pending = std::move(**read);
  // The game folder first, then the targets: while the folder is away the pending deploy waits
  // for it, whatever it names.
  if (auto g = check_game_folder(fs, ctx); !g) return std::unexpected(g.error());
  if (auto c = check_op_targets(fs, ctx, pending.ops); !c) return std::unexpected(c.error());
  // The game may be running: an interrupted deploy is settled whatever it does, and only the
  // deploy run that may follow waits for the game to close.
  // A copy cut short leaves its temporary sibling whatever way the deploy is settled, and the
  // method may have changed since: look for one beside every target of the plan.
  std::vector<const Path*> targets;
  targets.reserve(pending.ops.size());
  for (const auto& op : pending.ops) targets.push_back(&op.target.get());
  sweep_temp_siblings(fs, engine.policy(), targets, engine.worker_threads());
  RecoveryOutcome out;
  out.deploy = pending.deploy_id;
  if (pending.status == PendingStatus::RollingBack) {
    if (auto r = roll_back_deploy(engine, ctx.staging_root, pending, progress); !r) return std::unexpected(r.error());
    out.kind = RecoveryOutcome::Kind::RolledBack;
    out.reason = "an interrupted rollback was completed";
    return out;
  }
  const std::size_t n = pending.ops.size();
  const std::size_t c = static_cast<std::size_t>(std::min<std::uint64_t>(pending.completed, n));
  if (auto bad = find_op_with_unusable_source(fs, pending.ops, c)) {
    Path src = pending.ops[*bad].new_file->source;
    if (auto r = roll_back_deploy(engine, ctx.staging_root, pending, progress); !r) return std::unexpected(r.error());
    out.kind = RecoveryOutcome::Kind::RolledBack;
    out.reason = "source missing: " + path_text(src);
    return out;
  }
  CancelFlag never{false};
  if (auto a = apply_pending(engine, ctx, pending, progress, never); !a) {
    out.kind = RecoveryOutcome::Kind::RolledBack;
    out.reason = a.error().to_text();
    return out;
  }
  if (auto done = complete_deploy(engine, ctx, pending); !done) return std::unexpected(done.error());
  platform::log_info(kRecoveryLog, "interrupted deploy rolled forward",
                     {{"deploy_id", pending.deploy_id}, {"remaining", n - c}});
  out.kind = RecoveryOutcome::Kind::RolledForward;
  out.ops = n - c;
  return out;
}

DeployResult<Journal> undeploy_everything(DeployEngine& given, const InstallContext& ctx, const ProgressFn& progress,
                                          const CancelFlag& cancel) {
  DeployEngine engine = given.below(ctx);
  Fs& fs = engine.fs();
  if (pending_deploy_exists(fs, journal_dir_of(ctx.staging_root))) {
    if (auto r = recover_pending_deploy(engine, ctx, progress); !r) return std::unexpected(r.error());
  }
  // The journal is read once, under the lock the run keeps.
  auto lock = StagingLock::acquire(fs, ctx.staging_root, ctx.game_root);
  if (!lock) return std::unexpected(lock.error());
  if (pending_deploy_exists(fs, journal_dir_of(ctx.staging_root))) return std::unexpected(DeployError::interrupted());
  auto read = load_journal_or_new(fs, ctx);
  if (!read) return std::unexpected(read.error());
  auto journal = std::make_shared<const Journal>(std::move(*read));
  std::vector<const Path*> targets;
  targets.reserve(journal->files.size());
  for (const auto& [key, f] : journal->files) targets.push_back(&f.target);
  sweep_temp_siblings(fs, engine.policy(), targets, engine.worker_threads());
  // No file is wanted: one removal per entry. The ops point at the journal's entries, and the plan
  // holds the journal through the run, which borrows it as the journal in force.
  auto plan = build_op_list(fs, ctx, {}, journal, false);
  if (!plan) return std::unexpected(plan.error());
  return deploy_with_new_id(engine, ctx, std::move(*plan), progress, cancel, Lent<Journal>::borrow(*journal));
}

}  // namespace qv::deploy
