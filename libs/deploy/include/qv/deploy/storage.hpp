#pragma once
// Journal storage under an install's staging root and the staging lock.
#include <chrono>
#include <memory>

#include "qv/deploy/deploy_error.hpp"
#include "qv/deploy/journal.hpp"

namespace qv::deploy {

inline constexpr std::string_view kLockFileName = ".quorvel.lock";

struct StagingLockGate;

// Held while a deploy, a recovery or a preflight works on the install; not reentrant, also within
// one process. Dropping it releases the lock; the lock file stays.
class StagingLock {
 public:
  // Makes the staging root when it is missing, refuses one that another user could change
  // (UnsafeStagingRoot, the check of staging_root_check.hpp up to the parent of `game_root`), then
  // locks it without waiting.
  static DeployResult<StagingLock> acquire(Fs& fs, const Path& staging_root, const Path& game_root);
  // The preflight's look at the lock, which takes it only for a moment: true when this process
  // holds it itself (a deploy, recovery or restore of this program works there), false when nobody
  // does; AnotherInstance when another process holds it, and otherwise the errors of `acquire`.
  // The file lock alone can't tell the two holders apart: a second handle of this process is
  // refused as another process is.
  static DeployResult<bool> held_here(Fs& fs, const Path& staging_root, const Path& game_root);
  void release();
  const Path& path() const { return path_; }

  StagingLock(StagingLock&& other) noexcept = default;
  StagingLock& operator=(StagingLock&& other) noexcept;
  ~StagingLock() { release(); }

 private:
  StagingLock(Path p, std::unique_ptr<FileLock> l, std::shared_ptr<StagingLockGate> g)
      : path_(std::move(p)), file_(std::move(l)), gate_(std::move(g)) {}
  Path path_;
  std::unique_ptr<FileLock> file_;  // the open lock file; the lock belongs to this handle
  // What this process knows of the lock file: whether one of its values holds it.
  std::shared_ptr<StagingLockGate> gate_;
};

Path journal_dir_of(const Path& staging_root);

DeployResult<std::optional<Journal>> read_deployed_journal(Fs& fs, const Path& journal_dir);
// The same journal shared (none when there is no file): where the file system keeps reads
// (Fs::keeps_reads), the one read last is handed out again while its file is unchanged.
DeployResult<std::shared_ptr<const Journal>> read_deployed_journal_kept(Fs& fs, const Path& journal_dir);
DeployResult<void> write_deployed_journal(Fs& fs, const Path& journal_dir, const Journal& journal);
bool pending_deploy_exists(Fs& fs, const Path& journal_dir);
DeployResult<std::optional<PendingDeploy>> read_pending_deploy(Fs& fs, const Path& journal_dir);
DeployResult<void> write_pending_deploy(Fs& fs, const Path& journal_dir, const PendingDeploy& pending);
DeployResult<void> remove_pending_deploy(Fs& fs, const Path& journal_dir);

// Paces the rewrites of pending.json during apply: after 64 ops or half a second, and never sooner
// than nine times the cost of the previous write.
class CheckpointPacer {
 public:
  using Clock = std::chrono::steady_clock;
  explicit CheckpointPacer(Clock::time_point start = Clock::now()) : last_write_(start) {}
  DeployResult<void> maybe_checkpoint(Fs& fs, const Path& journal_dir, const PendingDeploy& pending);
  std::uint64_t writes() const { return writes_; }

 private:
  std::uint64_t since_ = 0;
  Clock::time_point last_write_;
  Clock::duration cost_{0};
  std::uint64_t writes_ = 0;
};

// The checks applied to journals read back from disk: the fields that name paths and ids are
// outside input. Gives the first problem as a text, or nothing.
std::optional<std::string> check_journal_paths(const Journal& j, const Path& staging_root);
std::optional<std::string> check_pending_paths(const PendingDeploy& p, const Path& staging_root);

}  // namespace qv::deploy
