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

std::optional<std::size_t> find_op_with_unusable_source(Fs& fs, const std::vector<DeployOp>& ops, std::size_t from) {
  for (std::size_t i = from; i < ops.size(); ++i) {
    const DeployOp& op = ops[i];
    if (!op.new_file || op.new_file->generated) continue;
    // Not followed: a link is refused as it is, and anything else is what it says.
    auto l = fs.lstat(op.new_file->source);
    if (!l || l->is_dir() || l->is_link()) return i;
  }
  return std::nullopt;
}

namespace {

constexpr const char* kRecoveryLog = "qv_deploy::engine";

// A pending journal that can't be used leaves the deploy it records neither finished nor undone;
// the error says so, and what brings the game back.
DeployError cannot_decide(DeployError e) {
  if (e.kind != DeployError::Kind::JournalUnreadable) return e;
  e.context +=
      "; the interrupted deploy it records can't be finished or undone from it: Restore vanilla takes the mods out "
      "of the game folder and sets the journal aside, then deploys work again";
  return e;
}

// "x.dll.1": a file a deploy moved aside beside a backup that was already there, not an original.
bool numbered_copy(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dot) + 1, name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Puts back the originals below `folder` (a folder of a root in a backup set, `rel` its path below
// the root) that no journal names, where their place is free; an original whose place is taken, or
// whose root has no known folder (then named by its backup), is kept.
void put_back_originals(DeployEngine& engine, const Path& folder, const std::optional<Path>& root_folder,
                        const Path& rel, const PathSet& named, std::vector<Path>& kept) {
  Fs& fs = engine.fs();
  auto entries = fs.list_dir(folder);
  if (!entries) return;
  for (const auto& e : *entries) {
    const Path here = folder / e.name;
    const Path below = rel.empty() ? Path(e.name) : Path(rel / e.name);
    if (e.type == FileType::Directory) {
      put_back_originals(engine, here, root_folder, below, named, kept);
      continue;
    }
    if (named.contains(here) || numbered_copy(e.name)) continue;
    if (!root_folder) {
      kept.push_back(here);
      continue;
    }
    const Path place = *root_folder / below;
    auto parent = parent_of(place);
    if (fs.lstat(place) || (parent && !create_dirs(fs, engine.policy(), *parent)) ||
        !move_file(fs, engine.policy(), here, place))
      kept.push_back(place);
  }
}

}  // namespace

DeployResult<std::optional<SetAsidePending>> set_aside_unusable_pending_deploy(DeployEngine& given,
                                                                               const InstallContext& ctx) {
  DeployEngine engine = given.below(ctx);
  Fs& fs = engine.fs();
  const Path jdir = journal_dir_of(ctx.staging_root);
  if (!pending_deploy_exists(fs, jdir)) return std::optional<SetAsidePending>();
  auto lock = StagingLock::acquire(fs, ctx.staging_root, ctx.game_root);
  if (!lock) return std::unexpected(lock.error());
  auto read = read_pending_deploy(fs, jdir);
  if (read) return std::optional<SetAsidePending>();
  if (read.error().kind != DeployError::Kind::JournalUnreadable) return std::unexpected(read.error());
  SetAsidePending out;
  out.reason = read.error().to_text();
  // The backups deployed.json names are its files' originals: the undeploy that follows puts them
  // back. Any other backup holds an original that the interrupted deploy moved aside.
  PathSet named;
  if (auto deployed = read_deployed_journal(fs, jdir); deployed && *deployed)
    for (const auto& [key, f] : (*deployed)->files)
      if (f.backup) named.insert(*f.backup);
  const Path backups = ctx.staging_root / "backups";
  if (auto sets = fs.list_dir(backups)) {
    for (const auto& set : *sets) {
      if (set.type != FileType::Directory) continue;
      auto roots = fs.list_dir(backups / set.name);
      if (!roots) continue;
      for (const auto& root : *roots) {
        if (root.type != FileType::Directory) continue;
        auto folder = ctx.roots.find(root.name);
        put_back_originals(engine, backups / set.name / root.name,
                           folder == ctx.roots.end() ? std::nullopt : std::optional<Path>(folder->second), Path(),
                           named, out.kept);
      }
      (void)remove_empty_tree(fs, backups / set.name);
    }
  }
  if (auto r = fs.rename(jdir / "pending.json", jdir / "pending.json.unusable"); !r)
    return std::unexpected(DeployError::io(jdir / "pending.json", "remove pending journal", r.error()));
  if (auto s = fs.fsync_dir(jdir); !s)
    platform::log_warn(kRecoveryLog, "could not flush the journal folder",
                       {{"path", path_text(jdir)}, {"error", s.error().message()}});
  platform::log_warn(kRecoveryLog, "pending journal that no recovery can use set aside for the restore",
                     {{"reason", out.reason}, {"kept", std::to_string(out.kept.size())}});
  return std::optional<SetAsidePending>(std::move(out));
}

DeployResult<RecoveryOutcome> recover_pending_deploy(DeployEngine& given, const InstallContext& ctx,
                                                     const ProgressFn& progress) {
  DeployEngine engine = given.below(ctx);
  Fs& fs = engine.fs();
  auto lock = StagingLock::acquire(fs, ctx.staging_root, ctx.game_root);
  if (!lock) return std::unexpected(lock.error());
  auto read = read_pending_deploy(fs, journal_dir_of(ctx.staging_root));
  if (!read) return std::unexpected(cannot_decide(std::move(read.error())));
  if (!*read) return RecoveryOutcome{};
  PendingDeploy pending = std::move(**read);
  // The game folder first, then the targets: while the folder is away the pending deploy waits
  // for it, whatever it names.
  if (auto g = check_game_folder(fs, ctx); !g) return std::unexpected(g.error());
  if (auto c = check_op_targets(fs, ctx, pending.ops, engine.worker_threads()); !c) return std::unexpected(c.error());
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
