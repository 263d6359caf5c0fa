#include "qv/deploy/journal_checks.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "qv/platform/chunks_side_by_side.hpp"
#include "qv/deploy/file_checks.hpp"
#include "qv/deploy/folder_cache.hpp"
#include "qv/deploy/link_on_way.hpp"
#include "qv/deploy/storage.hpp"
#include "qv/deploy/text.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::deploy {

namespace {

// A hard-linked file is the staged file itself, so an edit in its place changes both and leaves
// them one file: the identity check alone calls it intact, and a mod file the player rewrote in the
// game folder would never show as drifted. What still shows the edit is the size and time recorded
// when the file was placed, and where only the time moved, the recorded digest (a file merely
// touched keeps its bytes). A link at the target is followed to the file it leads to, as the
// quick check follows it.
bool linked_file_unchanged(Fs& fs, const DeployedFile& f, const FileMeta& at_target) {
  std::optional<FileMeta> followed;
  if (at_target.is_link()) {
    auto m = fs.stat(f.target);
    if (!m) return false;
    followed = *m;
  }
  const FileMeta& target = followed ? *followed : at_target;
  if (target.size != f.size) return false;
  if (!f.modified_ms) return true;
  if (auto ms = millis_of(target); ms && *ms == *f.modified_ms) return true;
  if (!f.sha256.is_given()) return true;  // nothing recorded to tell an edit from a touch
  auto got = sha256_file(fs, f.target);
  return got && f.sha256.matches(*got);
}

}  // namespace

Journal new_journal(const InstallContext& ctx) {
  Journal j;
  j.format_version = 2;
  j.install_id = ctx.install_id;
  j.game_root = ctx.game_root;
  j.updated_at = now_rfc3339();
  return j;
}

DeployResult<Journal> load_journal_or_new(Fs& fs, const InstallContext& ctx) {
  auto j = read_deployed_journal(fs, journal_dir_of(ctx.staging_root));
  if (!j) return std::unexpected(j.error());
  if (*j) return std::move(**j);
  return new_journal(ctx);
}

DeployResult<void> check_game_folder(Fs& fs, const InstallContext& ctx) {
  auto m = fs.stat(ctx.game_root);
  auto l = fs.lstat(ctx.game_root);
  if (!m || !m->is_dir() || !l || l->is_link()) return std::unexpected(DeployError::game_folder_missing(ctx.game_root));
  return {};
}

DeployResult<void> check_game_root(Fs& fs, const InstallContext& ctx, const Journal& j) {
  if (auto c = check_game_folder(fs, ctx); !c) return c;
  if (!j.files.empty() && !same_path(j.game_root, ctx.game_root))
    return std::unexpected(DeployError::journal_of_other_install(j.game_root, ctx.game_root));
  return {};
}

namespace {

DeployResult<void> check_op_target(Fs& fs, const InstallContext& ctx, const DeployOp& op, LinkOnWay& targets,
                                   LinkOnWay& sources) {
  if (!path_is_inside_roots(ctx, op.target)) return std::unexpected(DeployError::outside_roots(op.target));
  // The text alone says nothing of the links on the way: the game folder may hold one that leads
  // elsewhere, and so may the staging root on the way to a staged file.
  if (const auto& link = targets.before(op.target))
    return std::unexpected(DeployError::outside_roots(*link));
  if (!op.new_file) return {};
  if (!op.new_file->generated) {
    if (const auto& link = sources.before(op.new_file->source))
      return std::unexpected(DeployError::outside_roots(*link));
  }
  if (target_text_is(ctx, op.new_file->root, op.new_file->rel, op.target)) return {};
  auto t = resolve_target(fs, ctx, op.new_file->root, op.new_file->rel);
  if (!t) return std::unexpected(t.error());
  if (!same_path(*t, op.target)) return std::unexpected(DeployError::outside_roots(op.target));
  return {};
}

}  // namespace

DeployResult<void> check_op_targets(Fs& fs, const InstallContext& ctx, const DeployOpList& ops) {
  const auto view = fs.below(link_free_folders(ctx));
  Fs& below = view ? *view : fs;
  LinkOnWay targets(below), sources(below);
  for (const DeployOp& op : ops)
    if (auto ok = check_op_target(fs, ctx, op, targets, sources); !ok) return ok;
  return {};
}

namespace {

// Fills the journal entry of an op's new file; `take` moves the texts out of the op, unless the op
// only borrows its file, which is then copied.
template <class Op>
DeployedFile entry_for(Op& op, const OpResult& r, bool take) {
  const DesiredFile& d = *std::as_const(op.new_file);
  DesiredFile* owned = nullptr;
  if constexpr (!std::is_const_v<Op>) {
    if (take && !op.new_file.is_borrowed()) owned = &*op.new_file;
  }
  auto give = [&](auto DesiredFile::*member) {
    using V = std::remove_cvref_t<decltype(d.*member)>;
    return owned ? V(std::move(owned->*member)) : V(d.*member);
  };
  DeployedFile f;
  f.root = give(&DesiredFile::root);
  f.rel = give(&DesiredFile::rel);
  f.source = give(&DesiredFile::source);
  f.size = d.size;
  f.sha256 = give(&DesiredFile::sha256);
  f.mod_ref = give(&DesiredFile::mod_ref);
  f.version_id = give(&DesiredFile::version_id);
  f.generated = d.generated;
  if constexpr (std::is_const_v<Op>) {
    f.target = op.target.get();
  } else {
    if (take) f.target = std::move(op.target.own());
    else f.target = op.target.get();
  }
  f.requested = d.method;
  f.method = r.method.value_or(DeployMethod::Copy);
  f.modified_ms = r.modified_ms;
  f.backup = r.backup;
  return f;
}

template <class Pending>
Journal build_after_apply(const InstallContext& ctx, Pending& pending, Journal j, bool take) {
  j.format_version = 2;
  j.install_id = ctx.install_id;
  j.game_root = ctx.game_root;
  std::size_t n = std::min(pending.ops.size(), pending.results.size());
  // The ops of each kind come in key order: each new entry usually goes right after the one put in
  // before it, which the map then takes without searching.
  auto hint = j.files.end();
  auto after_removed = j.files.end();
  // The taking form lets go of each op and its result once the entry is made, so that the lists
  // free their blocks as the journal grows: what the clean-up after the deploy reads of them is set
  // aside, in order (the ops that keep a generated file, the results that name stale backups).
  constexpr bool taking = !std::is_const_v<Pending>;
  [[maybe_unused]] std::conditional_t<taking, DeployOpList, std::nullptr_t> kept_ops{};
  [[maybe_unused]] std::conditional_t<taking, OpResultList, std::nullptr_t> kept_results{};
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = taking ? 0 : i;
    auto& op = pending.ops[at];
    const OpResult& r = pending.results[at];
    // Nothing looks at an op's previous file from here on. A removal op may even borrow the very
    // entry taken out below, with its key and target (build_op_list): it lets go of them first. The const form works on a copy of the journal and leaves the ops as they are.
    if constexpr (!std::is_const_v<Pending>) op.prev.reset();
    if (!op.new_file) {
      if constexpr (std::is_const_v<Pending>) {
        j.files.erase(op.key.get());
      } else {
        // Removals come in key order too: the entry after the one taken out last is usually next.
        auto it = after_removed != j.files.end() && after_removed->first == op.key.get() ? after_removed
                                                                                          : j.files.find(op.key.get());
        if (op.key.is_borrowed()) op.key = std::string();
        if (op.target.is_borrowed()) op.target = Path();
        if (it != j.files.end()) after_removed = j.files.erase(it);
      }
      hint = j.files.end();
    } else {
      if constexpr (std::is_const_v<Pending>) {
        hint = std::next(j.files.insert_or_assign(hint, op.key.get(), entry_for(op, r, false)));
      } else {
        // A generated file stays whole in the op: the clean-up looks at it. Any other new file is
        // let go of once its entry is made, so that the ops and the new journal are never both
        // whole.
        const bool take_file = take && !std::as_const(op.new_file)->generated;
        DeployedFile f = entry_for(op, r, take_file);
        if (take_file) {
          op.new_file.reset();
          hint = std::next(j.files.insert_or_assign(hint, std::move(op.key.own()), std::move(f)));
        } else {
          hint = std::next(j.files.insert_or_assign(hint, op.key.get(), std::move(f)));
        }
      }
    }
    for (const auto& d : r.created_dirs) j.created_dirs.insert(d);
    if constexpr (taking) {
      if (op.new_file) kept_ops.push_back(std::move(op));  // a generated file: the others were taken
      if (!r.stale_backups.empty()) kept_results.push_back(std::move(pending.results.front()));
      pending.ops.pop_front();
      pending.results.pop_front();
    }
  }
  if constexpr (taking) {
    // Any ops or results beyond those paired (none after a whole run) follow the kept ones.
    for (auto& op : pending.ops) kept_ops.push_back(std::move(op));
    for (auto& r : pending.results) kept_results.push_back(std::move(r));
    pending.ops = std::move(kept_ops);
    pending.results = std::move(kept_results);
  }
  // Also the folders the ops were to create (pending.json's "newDirs"): one whose op was taken up
  // again after a crash is in no result, and would otherwise stay in the game folder unrecorded.
  for (const auto& d : pending.new_dirs) j.created_dirs.insert(d);
  j.deploy_id = pending.deploy_id;
  j.updated_at = now_rfc3339();
  return j;
}

}  // namespace

Journal journal_after_apply(const InstallContext& ctx, const PendingDeploy& pending) {
  return build_after_apply(ctx, pending, pending.previous, false);
}

namespace {

// The entries of a borrowed previous journal that the first ops leave in place, copied out of it
// with its other members: a deploy that takes most files out copies few.
Journal entries_kept(const PendingDeploy& pending) {
  const Journal& previous = pending.previous.get();
  Journal j;
  j.format_version = previous.format_version;
  j.install_id = previous.install_id;
  j.game_root = previous.game_root;
  j.deploy_id = previous.deploy_id;
  j.updated_at = previous.updated_at;
  j.created_dirs = previous.created_dirs;
  const std::size_t n = std::min(pending.ops.size(), pending.results.size());
  // The removals' keys, in the journal's order (the ops of each kind come in it already), are
  // passed over in one walk beside its entries.
  std::vector<std::string_view> removed;
  for (std::size_t i = 0; i < n; ++i)
    if (!pending.ops[i].new_file) removed.push_back(pending.ops[i].key.get());
  if (!std::is_sorted(removed.begin(), removed.end())) std::sort(removed.begin(), removed.end());
  auto next_removed = removed.begin();
  for (const auto& [k, f] : previous.files) {
    const std::string_view key = k;
    while (next_removed != removed.end() && *next_removed < key) ++next_removed;
    if (next_removed != removed.end() && *next_removed == key) continue;
    j.files.emplace_hint(j.files.end(), k, f);
  }
  return j;
}

}  // namespace

Journal journal_after_apply(const InstallContext& ctx, PendingDeploy&& pending) {
  if (pending.previous.is_borrowed()) return build_after_apply(ctx, pending, entries_kept(pending), true);
  Journal previous = std::move(pending.previous.own());
  pending.previous = Journal{};
  for (const auto& [k, f] : previous.files)
    if (f.generated) pending.previous.own().files.emplace(k, f);
  return build_after_apply(ctx, pending, std::move(previous), true);
}

DeployResult<void> verify_applied(Fs& fs, const DeployOpList& ops, unsigned threads) {
  // Per chunk, the first of its ops that failed. Targets in op order come folder by folder: each
  // chunk names its files in the folder it holds open, rather than walking each one's whole path.
  constexpr std::size_t kVerifyChunk = 2048;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> failed((ops.size() + kVerifyChunk - 1) / kVerifyChunk, kNone);
  platform::for_chunks_side_by_side(ops.size(), kVerifyChunk, threads, [&](std::size_t c, std::size_t from, std::size_t to) {
    FolderCache targets(fs);
    for (std::size_t i = from; i < to; ++i) {
      const DeployOp& op = ops[i];
      if (!op.new_file) continue;
      auto at = targets.of(op.target);
      auto m = fs.stat_in(at.folder, at.name);
      if (!m || m->size != op.new_file->size) {
        failed[c] = i;
        return false;
      }
    }
    return true;
  });
  for (std::size_t i : failed)
    if (i != kNone) return std::unexpected(DeployError::verify_failed(ops[i].target));
  return {};
}

namespace {

// Files of the journal whose drift one thread looks for at a time.
constexpr std::size_t kDriftChunk = 1024;

using JournalFiles = std::map<std::string, DeployedFile>;

// The drift of the journal's files in [from, to), appended to `out` in key order. Entries in key
// order come folder by folder, both their sources and their targets: each chunk keeps its folders
// open for the files that follow.
void drift_of(Fs& fs, JournalFiles::const_iterator from, JournalFiles::const_iterator to, std::vector<DriftEntry>& out) {
  FolderCache sources(fs), targets(fs);
  for (auto it = from; it != to; ++it) {
    const auto& [key, f] = *it;
    auto record = [&](DriftKind k) { out.push_back(DriftEntry{key, f.target, f.mod_ref, f.version_id, k}); };
    // The source is looked at through links. One that is no link reads the same with and without
    // following them, so one call answers for it; a link is followed to what it leads to.
    std::optional<FileMeta> source;
    if (!f.generated) {
      auto from_place = sources.of(f.source);
      auto sl = fs.lstat_in(from_place.folder, from_place.name);
      if (sl && sl->is_link()) sl = fs.stat(f.source);
      if (!sl || sl->is_dir()) {
        record(DriftKind::SourceMissing);
        continue;
      }
      source = *sl;
    }
    auto at = targets.of(f.target);
    auto target = fs.lstat_in(at.folder, at.name);
    if (!target) {
      record(DriftKind::TargetMissing);
      continue;
    }
    // The quick check, from the attributes just read where there are both, and once more afresh.
    const bool intact = (source ? is_intact_with(fs, f, *target, &*source) : f.is_intact(fs)) || f.is_intact(fs);
    if (intact) {
      if (f.method != DeployMethod::Hardlink || linked_file_unchanged(fs, f, *target)) continue;
      record(DriftKind::TargetModified);
      continue;
    }
    auto state = check_deployed_file(fs, f.target, expect_of(f));
    if (!state || *state != FileState::Matches) record(DriftKind::TargetModified);
  }
}

}  // namespace

DeployResult<std::vector<DriftEntry>> check_drift(Fs& fs, const InstallContext& ctx, const Journal& journal,
                                                  unsigned threads) {
  if (auto c = check_game_root(fs, ctx, journal); !c) return std::unexpected(c.error());
  // Each file's finding depends on that file alone: the chunks' findings, joined in order, are
  // those of one walk in key order. Timed in the deploy preview of a deployed library of 10,000
  // mods (40,001 intact files on the disk, 8 threads on 15 cores, 34 previews each way): one walk on the
  // calling thread takes 151-208 ms (median 167-187), the chunks side by side 26-36 ms (median 30).
  const auto starts = platform::chunk_starts(journal.files, kDriftChunk);
  std::vector<std::vector<DriftEntry>> found(starts.size());
  platform::for_chunks_side_by_side(starts.size(), 1, threads, [&](std::size_t c, std::size_t, std::size_t) {
    drift_of(fs, starts[c], c + 1 < starts.size() ? starts[c + 1] : journal.files.end(), found[c]);
    return true;
  });
  std::vector<DriftEntry> out;
  std::size_t n = 0;
  for (const auto& chunk : found) n += chunk.size();
  out.reserve(n);
  for (auto& chunk : found) out.insert(out.end(), std::make_move_iterator(chunk.begin()), std::make_move_iterator(chunk.end()));
  return out;
}

std::vector<Path> intact_targets(Fs& fs, const Journal& j, std::vector<Path>* gone_with_backup) {
  std::vector<Path> out;
  // Entries in key order come folder by folder: a folder that is gone (as after a restore) is
  // looked for once for all its files, and the others are named within their open folder.
  FolderCache targets(fs), sources(fs);
  for (const auto& [k, f] : j.files) {
    auto at = targets.of(f.target);
    auto meta = targets.folder_missing() ? IoResult<FileMeta>(std::unexpected(IoError::from_errno(ENOENT)))
                                         : fs.lstat_in(at.folder, at.name);
    if (!meta) {
      if (gone_with_backup && f.backup) gone_with_backup->push_back(f.target);
      continue;
    }
    std::optional<FileMeta> source;
    if (f.method == DeployMethod::Hardlink) {
      auto from = sources.of(f.source);
      auto src = fs.stat_in(from.folder, from.name);
      if (!src) continue;
      source = *src;
    }
    if (is_intact_with(fs, f, *meta, source ? &*source : nullptr)) out.push_back(f.target);
  }
  return out;
}

}  // namespace qv::deploy
