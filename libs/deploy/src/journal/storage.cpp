#include "qv/deploy/storage.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "qv/core_types/deploy/staging_root_check.hpp"
#include "qv/deploy/file_checks.hpp"
#include "qv/deploy/install_context.hpp"
#include "qv/deploy/text.hpp"

namespace qv::deploy {

Path journal_dir_of(const Path& staging_root) { return staging_root / "journal"; }

// One per lock file of this process. `mutex` is held only for a moment: while a value of this
// process takes or drops the file lock, and while the preflight looks at it.
struct StagingLockGate {
  std::mutex mutex;
  bool held = false;
};

namespace {

std::shared_ptr<StagingLockGate> gate_of(const Path& lock_file) {
  static std::mutex gates_mutex;
  static std::map<std::string, std::shared_ptr<StagingLockGate>> gates;
  std::lock_guard lock(gates_mutex);
  auto& gate = gates[lock_file.native()];
  if (!gate) gate = std::make_shared<StagingLockGate>();
  return gate;
}

// The staging root made and checked; the path of its lock file.
DeployResult<Path> lock_file_of(Fs& fs, const Path& staging_root, const Path& game_root) {
  if (auto r = make_dirs(fs, staging_root); !r)
    return std::unexpected(DeployError::io(staging_root, "create staging root", r.error()));
  if (auto m = fs.stat(staging_root); m && !m->is_dir())
    return std::unexpected(DeployError::io(staging_root, "create staging root", IoError::from_errno(ENOTDIR)));
  // Looked at once the folders are there, so that one another user made meanwhile is seen too.
  if (auto unsafe = core_types::unsafe_staging_root(staging_root.std_path(), game_root.std_path()))
    return std::unexpected(DeployError::unsafe_staging_root(std::move(*unsafe)));
  return staging_root / std::string(kLockFileName);
}

DeployResult<std::unique_ptr<FileLock>> lock_file(Fs& fs, const Path& path) {
  // An exclusive flock of the whole file, taken without waiting: like a byte-range lock it belongs
  // to the open file, so a second open in the same process is refused too, and it ends with the
  // process.
  auto lock = fs.lock_exclusive(path);
  if (!lock) {
    const IoError& e = lock.error();
    if (e.code == EWOULDBLOCK || e.code == EAGAIN) return std::unexpected(DeployError::another_instance());
    // The lock call's own failures (flock); every other one is the opening's.
    if (e.code == EIO || e.code == EBADF || e.code == ENOLCK || e.code == EINTR || e.code == EINVAL)
      return std::unexpected(DeployError::io(path, "lock staging root", e));
    return std::unexpected(DeployError::io(path, "open lock file", e));
  }
  return std::move(*lock);
}

}  // namespace

DeployResult<StagingLock> StagingLock::acquire(Fs& fs, const Path& staging_root, const Path& game_root) {
  auto path = lock_file_of(fs, staging_root, game_root);
  if (!path) return std::unexpected(std::move(path.error()));
  auto gate = gate_of(*path);
  std::lock_guard held(gate->mutex);
  // Not reentrant: a second value of this process is refused as the file lock refuses it.
  if (gate->held) return std::unexpected(DeployError::another_instance());
  auto lock = lock_file(fs, *path);
  if (!lock) return std::unexpected(std::move(lock.error()));
  gate->held = true;
  return StagingLock(std::move(*path), std::move(*lock), std::move(gate));
}

DeployResult<bool> StagingLock::held_here(Fs& fs, const Path& staging_root, const Path& game_root) {
  auto path = lock_file_of(fs, staging_root, game_root);
  if (!path) return std::unexpected(std::move(path.error()));
  auto gate = gate_of(*path);
  // Under the gate, so that this look never makes a value of this process that takes the lock
  // meanwhile fail.
  std::lock_guard held(gate->mutex);
  if (gate->held) return true;
  auto lock = lock_file(fs, *path);
  if (!lock) return std::unexpected(std::move(lock.error()));
  return false;
}

void StagingLock::release() {
  if (!gate_) {
    file_.reset();
    return;
  }
  std::lock_guard held(gate_->mutex);
  file_.reset();
  gate_->held = false;
  gate_.reset();
}

StagingLock& StagingLock::operator=(StagingLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    file_ = std::move(other.file_);
    gate_ = std::move(other.gate_);
  }
  return *this;
}

namespace {

// The ownership rule of a journal entry without making a copy of a plain one.
bool entry_ownership_is_valid(const DeployedFile& f) {
  if (!f.generated) return !f.mod_ref.empty() && !f.version_id.empty();
  return f.to_desired().ownership_is_valid();
}

// An absolute path is one that begins at the root: its text starts with "/".
bool plain_absolute(const Path& p) { return p.native().starts_with('/') && !has_parent_component(p); }

std::optional<std::string> check_backup(const Path& b, const Path& staging_root) {
  if (!plain_absolute(b) || !path_starts_with(b, staging_root / "backups"))
    return fmt::format("backup path {} is outside the install's backup folder", path_text(b));
  return std::nullopt;
}

std::optional<std::string> check_file(const DeployedFile& f, const Path& staging_root) {
  if (!rel_is_plain(f.rel)) return fmt::format("invalid relative path `{}`", f.rel);
  if (!plain_absolute(f.target)) return fmt::format("invalid target path {}", path_text(f.target));
  if (!plain_absolute(f.source)) return fmt::format("invalid source path {}", path_text(f.source));
  if (f.backup) return check_backup(*f.backup, staging_root);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_journal_paths(const Journal& j, const Path& staging_root) {
  if (j.deploy_id && !valid_single_component(*j.deploy_id)) return fmt::format("invalid deploy id `{}`", *j.deploy_id);
  for (const auto& [key, f] : j.files)
    if (auto e = check_file(f, staging_root)) return e;
  for (const auto& d : j.created_dirs)
    if (!plain_absolute(d)) return fmt::format("invalid created folder {}", path_text(d));
  return std::nullopt;
}

std::optional<std::string> check_pending_paths(const PendingDeploy& p, const Path& staging_root) {
  if (!valid_single_component(p.deploy_id)) return fmt::format("invalid deploy id `{}`", p.deploy_id);
  if (auto e = check_journal_paths(p.previous, staging_root)) return e;
  for (const auto& op : p.ops) {
    if (!op.new_file && !op.prev) return fmt::format("operation on {} has neither new nor previous file", op.key.get());
    if (!plain_absolute(op.target)) return fmt::format("invalid target path {}", path_text(op.target));
    if (op.new_file) {
      if (!rel_is_plain(op.new_file->rel)) return fmt::format("invalid relative path `{}`", op.new_file->rel);
      if (!plain_absolute(op.new_file->source))
        return fmt::format("invalid source path {}", path_text(op.new_file->source));
    }
    if (op.prev)
      if (auto e = check_file(*op.prev, staging_root)) return e;
  }
  for (const auto& d : p.new_dirs)
    if (!plain_absolute(d)) return fmt::format("invalid created folder {}", path_text(d));
  if (p.results.size() < p.completed || p.completed > p.ops.size())
    return fmt::format("{} operations completed but {} results recorded", p.completed, p.results.size());
  for (const auto& r : p.results) {
    if (r.backup)
      if (auto e = check_backup(*r.backup, staging_root)) return e;
    for (const auto& b : r.stale_backups)
      if (auto e = check_backup(b, staging_root)) return e;
    for (const auto& d : r.created_dirs)
      if (!plain_absolute(d)) return fmt::format("invalid created folder {}", path_text(d));
  }
  return std::nullopt;
}

namespace {

DeployResult<std::optional<std::string>> read_bytes(Fs& fs, const Path& file) {
  auto bytes = fs.read_file(file);
  if (!bytes) {
    if (is_not_found(bytes.error())) return std::optional<std::string>();
    return std::unexpected(DeployError::io(file, "read journal", bytes.error()));
  }
  return std::optional<std::string>(std::move(*bytes));
}

Path staging_of(const Path& journal_dir) { return parent_of(journal_dir).value_or(journal_dir); }

DeployResult<std::optional<Journal>> read_deployed_journal_afresh(Fs& fs, const Path& file, const Path& journal_dir);

}  // namespace

namespace {

// The deployment journal read last, decoded and checked, kept while its file keeps its identity:
// outside a job, a preview reads it three times (the deployed files, their drift, the preflight),
// and the page asks for a preview after every change; at 50,000 deployed files each reading
// decodes 10 MB of text (at 10,000 deployed mods, the second deploy_preview after a start took
// 746-1083 ms reading it afresh, 427-437 ms with it kept). A journal is always written beside and
// renamed over, so an unchanged identity is an unchanged content.
// A read of a file whose same identity another thread is reading meanwhile waits for that one and
// takes what it kept: right after a start, the start-up recovery and the page's first preview
// both read the deployed journal at once (at 10,000 deployed mods, 27 MB of text decoded twice
// side by side on eight threads each; core.json likewise, see load_sidecar). Where the other read
// kept nothing (it failed, or its file changed meanwhile), the waiting one reads the file itself,
// as it would have. The first deploy_preview after a start, each decoded once (library_scale_bench
// AfterStart, two runs, load 8-12): 589-697 -> 572-575 ms, its CPU time 1672-1705 -> 1095-1161 ms.
struct KeptJournal {
  std::mutex lock;
  std::string path;
  FileMeta meta;
  std::shared_ptr<const Journal> journal;
  std::condition_variable read_done;
  std::string reading_path;  // empty: no read under way
  FileMeta reading_meta;
};

KeptJournal& kept_journal() {
  static KeptJournal kept;
  return kept;
}

}  // namespace

DeployResult<std::optional<Journal>> read_deployed_journal(Fs& fs, const Path& journal_dir) {
  return read_deployed_journal_afresh(fs, journal_dir / "deployed.json", journal_dir);
}

DeployResult<std::shared_ptr<const Journal>> read_deployed_journal_kept(Fs& fs, const Path& journal_dir) {
  const Path file = journal_dir / "deployed.json";
  std::optional<FileMeta> before;
  // Whether this read is the one others wait for: it says when it is done, whatever its outcome.
  bool announced = false;
  if (fs.keeps_reads()) {
    if (auto meta = fs.stat(file); meta && meta->is_regular() && meta->ino != 0) {
      before = *meta;
      KeptJournal& kept = kept_journal();
      std::unique_lock guard(kept.lock);
      kept.read_done.wait(guard, [&] {
        return kept.reading_path != file.native() || !same_identity(kept.reading_meta, *meta);
      });
      if (kept.journal && kept.path == file.native() && same_identity(kept.meta, *meta)) return kept.journal;
      if (kept.reading_path.empty()) {
        kept.reading_path = file.native();
        kept.reading_meta = *meta;
        announced = true;
      }
    }
  }
  struct Done {
    bool announced;
    ~Done() {
      if (!announced) return;
      KeptJournal& kept = kept_journal();
      {
        std::lock_guard guard(kept.lock);
        kept.reading_path.clear();
      }
      kept.read_done.notify_all();
    }
  } done{announced};
  auto read = read_deployed_journal_afresh(fs, file, journal_dir);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!*read) return std::shared_ptr<const Journal>();
  auto journal = std::make_shared<const Journal>(std::move(**read));
  // Kept only when the file read is still the one looked at before.
  if (before) {
    if (auto after = fs.stat(file); after && same_identity(*before, *after)) {
      KeptJournal& kept = kept_journal();
      std::lock_guard guard(kept.lock);
      kept.path = file.native();
      kept.meta = *after;
      kept.journal = journal;
    }
  }
  return journal;
}

namespace {

DeployResult<std::optional<Journal>> read_deployed_journal_afresh(Fs& fs, const Path& file, const Path& journal_dir) {
  auto bytes = read_bytes(fs, file);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return std::optional<Journal>();
  // On as many threads as the engine's work (see DeployEngine::worker_threads).
  auto j = decode_journal(**bytes, std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  bytes->reset();  // the text is not needed beside the decoded journal
  if (!j) return std::unexpected(DeployError::journal_unreadable(fmt::format("{}: {}", path_text(file), j.error())));
  if (j->format_version != 1 && j->format_version != 2)
    return std::unexpected(
        DeployError::journal_unreadable("Unsupported deployment journal format; use an app that supports this journal"));
  for (const auto& [key, f] : j->files)
    if (!entry_ownership_is_valid(f))
      return std::unexpected(
          DeployError::journal_unreadable("Invalid generated ownership or recovery payload in deployment journal"));
  if (auto e = check_journal_paths(*j, staging_of(journal_dir)))
    return std::unexpected(DeployError::journal_unreadable(fmt::format("{}: {}", path_text(file), *e)));
  return std::optional<Journal>(std::move(*j));
}

}  // namespace

DeployResult<void> write_deployed_journal(Fs& fs, const Path& journal_dir, const Journal& journal) {
  return write_atomic_pieces(fs, journal_dir / "deployed.json",
                             [&](const Fs::PieceSink& sink) { return encode_journal(journal, sink); });
}

bool pending_deploy_exists(Fs& fs, const Path& journal_dir) { return fs.stat(journal_dir / "pending.json").has_value(); }

DeployResult<std::optional<PendingDeploy>> read_pending_deploy(Fs& fs, const Path& journal_dir) {
  Path file = journal_dir / "pending.json";
  auto bytes = read_bytes(fs, file);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return std::optional<PendingDeploy>();
  auto p = decode_pending_deploy(**bytes);
  bytes->reset();
  if (!p) return std::unexpected(DeployError::journal_unreadable(fmt::format("{}: {}", path_text(file), p.error())));
  auto supported = [](std::uint32_t v) { return v == 1 || v == 2; };
  if (!supported(p->format_version) || !supported(p->previous.get().format_version))
    return std::unexpected(DeployError::journal_unreadable("Unsupported pending deployment journal format"));
  const std::string bad = "Invalid generated recovery payload in pending deployment";
  for (const auto& [key, f] : p->previous.get().files)
    if (!entry_ownership_is_valid(f)) return std::unexpected(DeployError::journal_unreadable(bad));
  for (const auto& op : p->ops) {
    if (op.new_file && !op.new_file->ownership_is_valid()) return std::unexpected(DeployError::journal_unreadable(bad));
    if (op.prev && !entry_ownership_is_valid(*op.prev))
      return std::unexpected(DeployError::journal_unreadable(bad));
  }
  if (auto e = check_pending_paths(*p, staging_of(journal_dir)))
    return std::unexpected(DeployError::journal_unreadable(fmt::format("{}: {}", path_text(file), *e)));
  return std::optional<PendingDeploy>(std::move(*p));
}

DeployResult<void> write_pending_deploy(Fs& fs, const Path& journal_dir, const PendingDeploy& pending) {
  return write_atomic_pieces(fs, journal_dir / "pending.json",
                             [&](const Fs::PieceSink& sink) { return encode_pending_deploy(pending, sink); });
}

DeployResult<void> remove_pending_deploy(Fs& fs, const Path& journal_dir) {
  Path file = journal_dir / "pending.json";
  auto r = fs.unlink(file);
  if (!r && !is_not_found(r.error())) return std::unexpected(DeployError::io(file, "remove pending journal", r.error()));
  return {};
}

DeployResult<void> CheckpointPacer::maybe_checkpoint(Fs& fs, const Path& journal_dir, const PendingDeploy& pending) {
  ++since_;
  auto now = Clock::now();
  auto elapsed = now > last_write_ ? now - last_write_ : Clock::duration{0};
  if (since_ < 64 && elapsed <= std::chrono::milliseconds(500)) return {};
  if (elapsed < cost_ * 9) return {};
  const auto start = Clock::now();
  if (auto w = write_pending_deploy(fs, journal_dir, pending); !w) return w;
  cost_ = Clock::now() - start;
  last_write_ = now;
  since_ = 0;
  ++writes_;
  return {};
}

}  // namespace qv::deploy
