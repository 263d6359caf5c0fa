#include <numeric>

#include "qv/deploy/apply.hpp"
#include "qv/deploy/backups.hpp"
#include "qv/deploy/cleanup.hpp"
#include "qv/deploy/file_checks.hpp"
#include "qv/deploy/storage.hpp"
#include "qv/deploy/text.hpp"
#include "qv/platform/log.hpp"

namespace qv::deploy {
namespace {

constexpr const char* kRollbackLog = "qv_deploy::engine";

bool placed_link(Fs& fs, const FileMeta& target_meta, const Path& target, const Path& source) {
  if (target_meta.is_link()) return symlink_points_to(fs, target, source);
  if (!fs.stat(source)) return false;
  auto same = same_file(fs, target, source);
  return same && *same;
}

DeployResult<void> undo_op(DeployEngine& engine, const Path& staging_root, const PendingDeploy& pending,
                           std::size_t i) {
  Fs& fs = engine.fs();
  const RetryPolicy& policy = engine.policy();
  const DeployOp& op = pending.ops[i];
  const Path& target = op.target;
  Path b = backup_path_for(staging_root, pending.deploy_id, op);
  const bool has_backup = fs.stat(b).has_value();

  if (op.new_file) {
    if (auto meta = fs.lstat(target)) {
      const Path& src = op.new_file->source;
      const bool same_source = op.prev && same_path(op.prev->source, src);
      const bool method_change = op.reason == OpReason::MethodChange;
      bool take_out = false;
      if (placed_link(fs, *meta, target, src)) {
        take_out = !same_source || has_backup || method_change;
      } else {
        auto st = check_deployed_file(fs, target, expect_of(*op.new_file));
        if (!st) return std::unexpected(DeployError::io(target, "inspect file", st.error()));
        if (*st == FileState::Matches) {
          if (same_source) {
            take_out = has_backup || method_change;
          } else if (has_backup || i < pending.completed) {
            take_out = true;
          } else if (!op.prev) {
            // A new file not counted complete: the op may have placed it (files are placed side by
            // side and the count is only written at checkpoints), but only onto a free target. A
            // file that stood there before the deploy stays, even with the same bytes. Journals of
            // earlier versions do not say: their file stays, as it may be the game's own.
            take_out = op.target_free.value_or(false);
          } else {
            // An op not counted complete may still have placed its copy: the count is only
            // written at checkpoints. The file is the op's copy unless it is also the previous
            // entry's file (the same content under both), which then stays for the restored entry.
            take_out = true;
            if (op.prev) {
              auto prev_st = check_deployed_file(fs, target, expect_of(*op.prev));
              if (!prev_st) return std::unexpected(DeployError::io(target, "inspect file", prev_st.error()));
              take_out = *prev_st != FileState::Matches;
            }
          }
        }
      }
      if (take_out) {
        std::optional<Path> reprotect;
        if (auto same = same_file(fs, target, src); same && *same) reprotect = src;
        if (auto d = delete_file(fs, policy, target, reprotect); !d) return d;
      }
    }
  }
  if (has_backup && !fs.lstat(target)) {
    if (auto m = move_file(fs, policy, b, target); !m) return m;
  }
  if (op.prev) {
    const DeployedFile& p = *op.prev;
    if (auto g = materialise_generated_file(fs, staging_root, p.to_desired()); !g) return g;
    if (!op.new_file && p.backup && !fs.stat(*p.backup) && fs.lstat(target)) {
      auto st = check_deployed_file(fs, target, expect_of(p));
      if (!st) return std::unexpected(DeployError::io(target, "inspect file", st.error()));
      if (*st == FileState::Differs) {
        if (auto m = move_file(fs, policy, target, *p.backup); !m) return m;
      }
    }
    if (!fs.lstat(target)) {
      auto src = fs.stat(p.source);
      auto src_l = fs.lstat(p.source);
      if (src && !src->is_dir() && src_l && !src_l->is_link()) {
        if (auto parent = parent_of(target)) {
          if (auto c = create_dirs(fs, policy, *parent); !c) return std::unexpected(c.error());
        }
        if (auto pl = place_file(fs, policy, p.source, target, p.method); !pl) return std::unexpected(pl.error());
      }
    }
  }
  return {};
}

}  // namespace

DeployResult<void> roll_back_deploy(DeployEngine& engine, const Path& staging_root, PendingDeploy& pending,
                                    const ProgressFn& progress) {
  Fs& fs = engine.fs();
  Path jdir = journal_dir_of(staging_root);
  pending.status = PendingStatus::RollingBack;
  if (auto w = write_pending_deploy(fs, jdir, pending); !w) return w;
  const std::size_t n = pending.ops.size();
  for (std::size_t k = n; k-- > 0;) {
    if (progress) progress(ApplyProgress{pending.ops[k].target, "rollingBack", n - k, n});
    if (auto u = undo_op(engine, staging_root, pending, k); !u) return u;
  }
  Journal x = pending.previous;
  x.updated_at = now_rfc3339();
  Journal y = x;
  for (const auto& r : pending.results)
    for (const auto& d : r.created_dirs) y.created_dirs.insert(d);
  // The folders the deploy was to create count too: after a crash the results that name some of
  // them were never written, and an empty one of them would stay in the game folder unrecorded.
  for (const auto& d : pending.new_dirs) y.created_dirs.insert(d);
  PathSet keep;
  for (const auto& [k, f] : x.files)
    if (auto parent = parent_of(f.target)) keep.insert(*parent);
  prune_created_dirs(fs, y, keep);
  PathSet still;
  for (const auto& d : x.created_dirs)
    if (y.created_dirs.contains(d)) still.insert(d);
  x.created_dirs = std::move(still);
  if (auto w = write_deployed_journal(fs, jdir, x); !w) return w;
  if (auto r = remove_pending_deploy(fs, jdir); !r) return r;
  remove_unreferenced_generated(fs, staging_root, pending, x);
  (void)remove_empty_tree(fs, staging_root / "backups" / pending.deploy_id);
  return {};
}

DeployError handle_op_failure(DeployEngine& engine, const Path& staging_root, PendingDeploy& pending,
                              std::size_t index, DeployError error, const ProgressFn& progress) {
  if (auto* full = error.get_if<DeployError::NoSpace>()) {
    std::uint64_t needed = 0;
    for (std::size_t i = index; i < pending.ops.size(); ++i)
      if (pending.ops[i].new_file) needed += pending.ops[i].new_file->size;
    full->needed = needed;
  }
  platform::log_error(kRollbackLog, "deploy op failed; rolling back",
                      {{"error", error.to_text()}, {"target", path_text(pending.ops[index].target)}});
  if (auto r = roll_back_deploy(engine, staging_root, pending, progress); !r) {
    platform::log_error(kRollbackLog, "rollback failed; pending journal kept for recovery", {{"error", r.error().to_text()}});
  }
  return error;
}

}  // namespace qv::deploy
