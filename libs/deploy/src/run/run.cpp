#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qv/deploy/apply.hpp"
#include "qv/deploy/backups.hpp"
#include "qv/platform/chunks_side_by_side.hpp"
#include "qv/platform/freed_memory.hpp"
#include "qv/deploy/cleanup.hpp"
#include "qv/deploy/file_checks.hpp"
#include "qv/deploy/folder_cache.hpp"
#include "qv/deploy/siphash.hpp"
#include "qv/deploy/journal_checks.hpp"
#include "qv/deploy/storage.hpp"
#include "qv/deploy/text.hpp"
#include "qv/platform/time.hpp"

namespace qv::deploy {

std::string new_deploy_id() {
  std::uint8_t key[16] = {};
  if (getrandom(key, sizeof key, 0) != static_cast<ssize_t>(sizeof key)) {
    auto t = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int i = 0; i < 8; ++i) key[i] = static_cast<std::uint8_t>(t >> (8 * i));
  }
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  std::uint8_t msg[20] = {};
  // The nanoseconds as a 128-bit little-endian number (its high half is zero).
  std::uint64_t n = ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
  for (int i = 0; i < 8; ++i) msg[i] = static_cast<std::uint8_t>(n >> (8 * i));
  std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  for (int i = 0; i < 4; ++i) msg[16 + i] = static_cast<std::uint8_t>(pid >> (8 * i));
  std::uint32_t hash = static_cast<std::uint32_t>(siphash13(key, msg, sizeof msg));
  auto now = platform::now();
  std::string t = platform::format_rfc3339(now, 3, platform::UtcSuffix::z);  // 2026-12-17T07:15:00.123Z
  std::string compact;
  for (char c : t)
    if (c != '-' && c != ':' && c != '.') compact.push_back(c);
  return fmt::format("{}-{:08x}", compact, hash);
}

namespace {

// Writes the journal of a deploy whose ops are all applied, ends the pending deploy and cleans up.
DeployResult<Journal> finish_deploy(DeployEngine& engine, const InstallContext& ctx, const PendingDeploy& pending,
                                    Journal j) {
  Fs& fs = engine.fs();
  Path jdir = journal_dir_of(ctx.staging_root);
  PathSet keep;
  // Where an op left a stale backup, the backups the new journal still names (found in the same
  // walk over its entries): a stale one that is not among them goes once the deploy is complete.
  const bool stale = std::ranges::any_of(pending.results, [](const OpResult& r) { return !r.stale_backups.empty(); });
  PathSet referenced;
  std::string_view last_folder;  // targets in key order come folder by folder
  for (const auto& [k, f] : j.files) {
    if (stale && f.backup) referenced.insert(*f.backup);
    std::string_view t = f.target.native();
    std::size_t slash = t.rfind('/');
    if (slash != std::string_view::npos && slash > 0 && t.substr(0, slash) == last_folder) continue;
    if (auto parent = parent_of(f.target)) keep.insert(*parent);
    if (slash != std::string_view::npos && slash > 0) last_folder = t.substr(0, slash);
  }
  prune_created_dirs(fs, j, keep);
  if (auto w = write_deployed_journal(fs, jdir, j); !w) return std::unexpected(w.error());
  if (auto r = remove_pending_deploy(fs, jdir); !r) return std::unexpected(r.error());
  // The deploy is complete from here on; clean-up failures are not its failures.
  remove_unreferenced_generated(fs, ctx.staging_root, pending, j);
  for (const auto& r : pending.results)
    for (const auto& b : r.stale_backups)
      if (!referenced.contains(b)) (void)delete_file(fs, engine.policy(), b);
  if (auto entries = fs.list_dir(ctx.staging_root / "backups")) {
    for (const auto& e : *entries) (void)remove_empty_tree(fs, ctx.staging_root / "backups" / e.name);
  }
  return j;
}

// Ops looked at in one go by one thread while the targets are noted.
constexpr std::size_t kNoteChunk = 2048;

// Before anything is touched: which new files find their target free (and which generated ones
// must keep what stands there), and which folders the ops will have to create. The targets are
// looked at in chunks on the engine's threads (a look at each target that may stand there, for a
// deploy into folders the game has already); the folders found missing are followed up, in op
// order, on the calling thread.
void note_targets_and_new_dirs(Fs& fs, PendingDeploy& pending, unsigned threads) {
  const std::size_t chunks = (pending.ops.size() + kNoteChunk - 1) / kNoteChunk;
  // Per chunk, in op order: the folders of its ops found missing.
  std::vector<std::vector<Path>> missing_parents(chunks);
  platform::for_chunks_side_by_side(pending.ops.size(), kNoteChunk, threads, [&](std::size_t c, std::size_t from, std::size_t to) {
    std::string last_folder;  // targets in key order come folder by folder
    bool last_exists = false;
    FolderCache targets(fs);  // each folder opened once, its targets looked for by name
    for (std::size_t i = from; i < to; ++i) {
      DeployOp& op = pending.ops[i];
      if (!op.new_file) continue;
      bool folder_exists = true;
      // The folder's text first, without making its path: the next op is mostly in the folder of
      // the one before. A plain name after the last "/" of a plain path: its folder is the text
      // before it, as parent_of gives it.
      const std::string_view t = op.target.get().native();
      const std::size_t slash = t.rfind('/');
      const bool plain_name = slash != std::string_view::npos && slash > 0 && slash + 1 < t.size() &&
                              t.substr(slash + 1) != "." && t.find("//") == std::string_view::npos &&
                              t.find("/./") == std::string_view::npos;
      if (!last_folder.empty() && plain_name && t.substr(0, slash) == last_folder) {
        folder_exists = last_exists;
      } else if (auto parent = parent_of(op.target)) {
        if (!last_folder.empty() && parent->native() == last_folder) {
          folder_exists = last_exists;
        } else {
          auto m = fs.stat(*parent);
          folder_exists = m && m->is_dir();
          if (!m) missing_parents[c].push_back(*parent);
          last_folder = parent->native();
          last_exists = folder_exists;
        }
      }
      if (op.prev) continue;
      bool exists = false;
      if (folder_exists) {
        auto at = targets.of(op.target);
        exists = exists_no_follow(fs, at.folder, at.name);
      }
      if (exists && std::as_const(op.new_file)->generated) op.reason = OpReason::PreserveOriginal;
      op.target_free = !exists;
    }
    return true;
  });
  // Each missing folder and those above it that are missing too, each once, in op order.
  PathSet missing;
  for (const auto& parents : missing_parents) {
    for (const Path& parent : parents) {
      for (Path d = parent;;) {
        if (missing.contains(d) || fs.lstat(d)) break;
        missing.insert(d);
        pending.new_dirs.push_back(d);
        auto up = parent_of(d);
        if (!up || up->empty() || up->native() == d.native()) break;
        d = *up;
      }
    }
  }
}

}  // namespace

DeployResult<Journal> complete_deploy(DeployEngine& given, const InstallContext& ctx, const PendingDeploy& pending) {
  DeployEngine engine = given.below(ctx);
  return finish_deploy(engine, ctx, pending, journal_after_apply(ctx, pending));
}

namespace {

// The run itself, under the staging lock, with the journal in force in hand.
DeployResult<Journal> run_with_journal(DeployEngine& engine, const InstallContext& ctx, DeployPlan plan,
                                       const std::string& deploy_id, Lent<Journal> journal, const ProgressFn& progress,
                                       const CancelFlag& cancel) {
  Fs& fs = engine.fs();
  Path jdir = journal_dir_of(ctx.staging_root);
  if (auto c = check_game_root(fs, ctx, journal); !c) return std::unexpected(c.error());
  if (plan.previous != journal.get().deploy_id || plan.install_id != ctx.install_id)
    return std::unexpected(DeployError::stale_plan());
  if (auto c = check_op_targets(fs, ctx, plan.ops); !c) return std::unexpected(c.error());
  if (engine.game_probe().is_game_running(ctx)) return std::unexpected(DeployError::game_running());
  if (plan.ops.empty()) return std::move(journal.own());
  PendingDeploy pending;
  pending.format_version = 2;
  pending.deploy_id = deploy_id;
  pending.install_id = ctx.install_id;
  pending.status = PendingStatus::Applying;
  pending.started_at = now_rfc3339();
  pending.previous = std::move(journal);
  pending.ops = std::move(plan.ops);
  note_targets_and_new_dirs(fs, pending, engine.worker_threads());
  if (auto w = write_pending_deploy(fs, jdir, pending); !w) return std::unexpected(w.error());
  if (auto a = apply_pending(engine, ctx, pending, progress, cancel); !a)
    return std::unexpected(a.error());
  if (auto v = verify_applied(fs, pending.ops, engine.worker_threads()); !v) {
    if (auto r = roll_back_deploy(engine, ctx.staging_root, pending, progress); !r) return std::unexpected(r.error());
    return std::unexpected(v.error());
  }
  // The pending deploy is not needed whole any more: its entries move into the new journal, and
  // of its ops and results only what the rest of the deploy reads stays (the ops that hold a
  // generated file, for the clean-up, and the results that name stale backups).
  Journal next = journal_after_apply(ctx, std::move(pending));
  // Given back before the new journal is written and core.json's sources are recorded beside it
  // (with mimalloc, which malloc_trim does not reach, its free pages stayed the process's): the end
  // of the deploy job of 100,000 files grew its resident memory by 119-126 MiB from the job's start,
  // so by 103-105 (tmpfs, resident memory read every 2 ms, load 4-8).
  platform::give_back_freed_memory();
  return finish_deploy(engine, ctx, pending, std::move(next));
}

}  // namespace

DeployResult<Journal> run_deploy(DeployEngine& given, const InstallContext& ctx, DeployPlan plan,
                                 const std::string& deploy_id, const ProgressFn& progress, const CancelFlag& cancel,
                                 std::optional<Lent<Journal>> held) {
  if (!valid_single_component(deploy_id)) return std::unexpected(DeployError::invalid_target(deploy_id));
  DeployEngine engine = given.below(ctx);
  if (held)
    return run_with_journal(engine, ctx, std::move(plan), deploy_id, std::move(*held), progress, cancel);
  Fs& fs = engine.fs();
  auto lock = StagingLock::acquire(fs, ctx.staging_root, ctx.game_root);
  if (!lock) return std::unexpected(lock.error());
  if (pending_deploy_exists(fs, journal_dir_of(ctx.staging_root))) return std::unexpected(DeployError::interrupted());
  auto journal = load_journal_or_new(fs, ctx);
  if (!journal) return std::unexpected(journal.error());
  return run_with_journal(engine, ctx, std::move(plan), deploy_id, std::move(*journal), progress, cancel);
}

DeployResult<Journal> deploy_with_new_id(DeployEngine& engine, const InstallContext& ctx, DeployPlan plan,
                                         const ProgressFn& progress, const CancelFlag& cancel,
                                         std::optional<Lent<Journal>> held) {
  return run_deploy(engine, ctx, std::move(plan), new_deploy_id(), progress, cancel, std::move(held));
}

}  // namespace qv::deploy
