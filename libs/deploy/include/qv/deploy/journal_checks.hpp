#pragma once
// Checks and transformations around the deployed journal, and drift.
#include <optional>
#include <string>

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
// The install's game root is a folder, reached without a link on its own name.
DeployResult<void> check_game_folder(Fs& fs, const InstallContext& ctx);
// check_game_folder, then: a journal that holds files belongs to this game root.
DeployResult<void> check_game_root(Fs& fs, const InstallContext& ctx, const Journal& j);
// Every op's target lies inside the game's roots, no link stands on the way to it below the
// install's folders whose links are not followed (link_free_folders), nor on the way to a new
// file's staged source, and a new file's target is where its root and relative path lead. Gives the
// error of the first op (in op order) that fails.
DeployResult<void> check_op_targets(Fs& fs, const InstallContext& ctx, const DeployOpList& ops);
Journal journal_after_apply(const InstallContext& ctx, const PendingDeploy& pending);
// The same, taking the previous journal, the keys, the targets and the new files out of `pending`
// instead of copying them; each op lets go of what it borrowed from the previous journal (its
// previous file, and the key and target of a removal) before that entry goes, and each op and
// result goes once its entry is made. What stays in `pending` is what the clean-up after a deploy
// needs, in order: the results that name stale backups, the ops that hold a generated file, and
// the generated files of the previous journal. A borrowed previous journal stays as it is: the entries
// the ops leave are copied out of it.
Journal journal_after_apply(const InstallContext& ctx, PendingDeploy&& pending);
// Every file the ops placed is there with its size, each looked at once more after the ops ran.
// It reads the target and size of each op's new file, which are those of the op's entry in the new
// journal: the deploy run verifies before the new journal takes the files and keys out of the ops
// (journal_after_apply of a pending deploy given up), so that the two are never both whole. So the
// deploy job of 100,000 files grew its peak memory by 94-95 MiB; verifying the new journal's entries,
// built beside the whole pending deploy that a failure rolls back from, by 134-137 MiB in the same
// time (2.11-2.18 s against 2.05-2.14 s; tmpfs, load 21-35). The ops are looked at in chunks on up
// to `threads` threads side by side, each file named in its folder held open; the failure given is
// that of the first op in op order that fails.
DeployResult<void> verify_applied(Fs& fs, const DeployOpList& ops, unsigned threads = 1);
// The drift of the files the journal in force (read already) placed, in key order; the files are
// looked at in chunks on up to `threads` threads side by side. The caller's journal is not read
// again: a deploy again of 100,000 deployed files through the job took 0.99-1.00 s, its peak
// memory grew by 196 MiB, with it read here afresh; 0.88-0.89 s and 141 MiB (tmpfs, load 8-10).
DeployResult<std::vector<DriftEntry>> check_drift(Fs& fs, const InstallContext& ctx, const Journal& journal,
                                                  unsigned threads = 1);
// The targets of the journal's files that pass the quick intact check; `gone_with_backup`, when
// given, gets the targets that are gone although their file had replaced a game original.
std::vector<Path> intact_targets(Fs& fs, const Journal& j, std::vector<Path>* gone_with_backup = nullptr);

}  // namespace qv::deploy
