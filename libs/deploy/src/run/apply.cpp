#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <exception>
#include <system_error>
#include <thread>

#include "qv/deploy/apply.hpp"
#include "qv/deploy/backups.hpp"
#include "qv/deploy/file_checks.hpp"
#include "qv/deploy/fsops.hpp"
#include "qv/deploy/storage.hpp"
#include "qv/deploy/text.hpp"
#include "qv/platform/log.hpp"

namespace qv::deploy {
namespace {

constexpr const char* kApplyLog = "qv_deploy::engine";
// Links gathered for placing side by side.
constexpr std::size_t kBatchLimit = 256;
// Removals gathered for taking out side by side: enough for several folders' worth of files at once.
constexpr std::size_t kRemovalBatchLimit = 16384;

// The volume last found for a folder: the files of one folder come one after another.
struct VolumeMemo {
  std::string folder;
  const Path* volume = nullptr;
};

class SliceCrew;

struct LinkedKind {
  const Path* source_volume;
  const Path* target_volume;
  DeployMethod method;
};

struct RunState {
  explicit RunState(Fs& fs) : folders(fs) {}

  PathSet created_folders;
  std::string last_created_folder;  // the folder text of the last target whose folder was made
  VolumeCache volumes;
  std::deque<Path> volume_names;  // each volume once; the pointers below point here
  VolumeMemo source_memo, target_memo;
  std::vector<LinkedKind> linked_kinds;
  unsigned workers = 1;  // threads that may place a batch side by side
  CheckpointPacer pacer;  // started with the run
  bool backup_folder_flag = false;
  PlaceFolders folders;  // the last folders placed into and from, held open
  std::unique_ptr<SliceCrew> crew;  // the threads placing batches beside this one, once there is a batch

  const Path* intern(Path v) {
    for (const Path& known : volume_names)
      if (known.native() == v.native()) return &known;
    volume_names.push_back(std::move(v));
    return &volume_names.back();
  }
  bool linked(const Path* src, const Path* tgt, DeployMethod m) const {
    for (const auto& k : linked_kinds)
      if (k.source_volume == src && k.target_volume == tgt && k.method == m) return true;
    return false;
  }
  void mark_linked(const Path* src, const Path* tgt, DeployMethod m) {
    if (!linked(src, tgt, m)) linked_kinds.push_back({src, tgt, m});
  }
};

const Path& volume_of_parent(Fs& fs, RunState& st, VolumeMemo& memo, const Path& p) {
  const std::string_view folder = folder_text(p);
  if (!folder.empty() && memo.volume && folder == memo.folder) return *memo.volume;
  auto parent = parent_of(p);
  const Path* v = st.intern(cached_volume_of(fs, st.volumes, parent && !parent->empty() ? *parent : p));
  if (!folder.empty()) {
    memo.folder.assign(folder);
    memo.volume = v;
  } else {
    memo.volume = nullptr;
  }
  return *v;
}

// Makes the folder of a target unless this run made it already.
DeployResult<void> ensure_folder(DeployEngine& engine, RunState& st, const Path& target, OpResult& result) {
  const std::string_view folder = folder_text(target);
  if (!folder.empty() && !st.last_created_folder.empty() && folder == st.last_created_folder) return {};
  auto parent = parent_of(target);
  if (parent && !st.created_folders.contains(*parent)) {
    auto made = create_dirs(engine.fs(), engine.policy(), *parent);
    if (!made) return std::unexpected(made.error());
    // The folder was looked at while it was missing: it is opened again for the files that follow.
    if (!made->empty() && st.folders.targets.folder_missing()) st.folders.targets.forget();
    result.created_dirs.append(made->begin(), made->end());
    st.created_folders.insert(*parent);
  }
  if (!folder.empty() && parent) st.last_created_folder.assign(folder);
  return {};
}

OpResult result_template(const DeployOp& op) {
  OpResult r;
  r.key = op.key;
  return r;
}

DeployError inspect_error(const Path& target, const IoError& e) { return DeployError::io(target, "inspect file", e); }

// Moves what stands at the target aside into the first free backup name.
DeployResult<void> back_up_target(DeployEngine& engine, const DeployOp& op, const Path& b, OpResult& result) {
  Fs& fs = engine.fs();
  Path dest = b;
  for (int n = 1; fs.stat(dest); ++n) {
    dest = b;
    dest += "." + std::to_string(n);
  }
  if (auto m = move_file(fs, engine.policy(), op.target, dest); !m) return m;
  result.made_backup = true;
  result.backup = dest;
  // What stood there is what the target now goes back to: the backup it replaces is obsolete.
  if (op.prev && op.prev->backup) result.stale_backups.push_back(*op.prev->backup);
  return {};
}

// Places the op's file; `placed` gets its attributes where placing read them.
DeployResult<void> place(DeployEngine& engine, const DeployOp& op, RunState& st, const Path& src_vol,
                         const Path& tgt_vol, DeployMethod requested, DeployMethod effective, OpResult& result,
                         std::optional<FileMeta>& placed, PlaceInto into = PlaceInto::Replacing) {
  Fs& fs = engine.fs();
  const Path& src = op.new_file->source;
  if (auto f = ensure_folder(engine, st, op.target, result); !f) return f;
  auto out = place_file(fs, engine.policy(), src, op.target, effective, &st.folders, into);
  std::optional<Path> parent;
  if (!out) parent = parent_of(op.target);
  if (!out && parent && !fs.stat(*parent).value_or(FileMeta{}).is_dir()) {
    auto made = create_dirs(fs, engine.policy(), *parent);
    if (!made) return std::unexpected(made.error());
    result.created_dirs.append(made->begin(), made->end());
    out = place_file(fs, engine.policy(), src, op.target, effective, &st.folders, into);
  }
  if (!out) return std::unexpected(out.error());
  if (out->link_unavailable) engine.remember_copy_fallback(src_vol, tgt_vol, requested);
  else if (out->method == effective)
    st.mark_linked(&src_vol, &tgt_vol, effective);
  result.method = out->method;
  placed = out->placed;
  return {};
}

DeployResult<void> carry_out(DeployEngine& engine, const InstallContext& ctx, const PendingDeploy& pending,
                             std::size_t v, RunState& st, OpResult& result, const ProgressFn& progress) {
  Fs& fs = engine.fs();
  const DeployOp& op = pending.ops[v];
  if (progress) progress(ApplyProgress{op.target, "applying", v, pending.ops.size()});

  if (!op.new_file) {
    if (!op.prev) return {};  // a damaged journal only; nothing to do for it
    const DeployedFile& p = *op.prev;
    auto at = st.folders.targets.of(op.target);
    auto state =
        check_deployed_file_from(fs, op.target, fs.lstat_in(at.folder, at.name), expect_of(p), &st.folders.sources);
    if (!state) return std::unexpected(inspect_error(op.target, state.error()));
    if (*state == FileState::Differs) {
      // Someone changed the deployed file: it stays where it is, as the player's own file. The
      // game's original it had replaced can't go back over it; its backup goes with the deploy.
      if (p.backup && fs.stat(*p.backup)) result.stale_backups.push_back(*p.backup);
      return {};
    }
    if (p.backup && *state == FileState::Matches && !fs.lstat(*p.backup) && !p.is_intact(fs)) {
      // What stands there only looks like the deployed file (the same size and time), its backup
      // is gone and it is not the deployed file itself: it is the original, put back by a run cut
      // short before it counted this op. Nothing is left to do.
      return {};
    }
    if (p.backup) {
      if (auto ok = validate_original_backup(fs, ctx.staging_root, *p.backup, op.target, p.source); !ok) return ok;
    }
    if (*state == FileState::Matches) {
      if (auto d = delete_file_in(fs, engine.policy(), st.folders.targets, op.target); !d) return d;
    }
    if (p.backup) {
      if (auto m = move_file(fs, engine.policy(), *p.backup, op.target); !m) return m;
    }
    return {};
  }

  // The backup path, worked out only for the ops that look at it.
  std::optional<Path> backup_path;
  auto b = [&]() -> const Path& {
    if (!backup_path) backup_path = backup_path_for(ctx.staging_root, pending.deploy_id, op);
    return *backup_path;
  };
  const DesiredFile& n = *op.new_file;
  if (auto g = materialise_generated_file(fs, ctx.staging_root, n); !g) return g;
  const Path& src_vol = volume_of_parent(fs, st, st.source_memo, n.source);
  const Path& tgt_vol = volume_of_parent(fs, st, st.target_memo, op.target);
  DeployMethod requested = n.method.value_or(ctx.method);
  DeployMethod effective = engine.effective_method(src_vol, tgt_vol, requested);
  std::optional<FileMeta> placed;
  // The placed file's time and size for the journal, read now where placing did not read them.
  auto note_placed = [&] {
    if (!placed) {
      auto last = st.folders.targets.of(op.target);
      if (auto m = fs.stat_in(last.folder, last.name)) placed = *m;
    }
    if (placed) result.modified_ms = millis_of(*placed);
  };

  // A file new to the journal usually finds its target free: it is placed without a look first,
  // onto a free name only. An occupied target (a game file to back up, the file itself from an
  // interrupted run, anything else) stays untouched by that and takes the full steps below. The
  // outcome is the one of looking first (the same files, results, journal and reports); a first
  // copy deploy of 20,000 files of 4 KiB on tmpfs took 349-351 ms so and 376-379 ms looking first
  // (deploy_bench BM_DeployCopy, medians of 3, load 7). The deploy job so, from the deploy_run
  // command to its finished event, an install set to copy: 0.92-1.00 s against 0.97-1.03 s looking
  // first, faster in each of five runs of each way one after the other (deploy_road_bench
  // files:20000 tmpfs:1 copy:1, medians of 5, load 7-22).
  bool occupied = true;
  if (!op.prev && !n.generated && !st.backup_folder_flag) {
    auto p = place(engine, op, st, src_vol, tgt_vol, requested, effective, result, placed, PlaceInto::FreeName);
    if (p) {
      occupied = false;
    } else if (!p.error().get_if<DeployError::Io>() || !is_already_exists(p.error().get_if<DeployError::Io>()->source)) {
      return p;
    }
  }
  if (!occupied) {
    note_placed();
    return {};
  }

  auto at = st.folders.targets.of(op.target);
  auto o = check_deployed_file_from(fs, op.target, fs.lstat_in(at.folder, at.name), expect_of(n), &st.folders.sources);
  if (!o) return std::unexpected(inspect_error(op.target, o.error()));

  bool placed_already = false;
  bool go_place = false;
  if (*o == FileState::Matches && op.reason == OpReason::MethodChange) {
    placed_already = existing_link_method(fs, op.target, n.source) == effective;
  } else if (op.reason == OpReason::PreserveOriginal && !fs.stat(b())) {
    if (*o != FileState::Missing) {
      if (auto bk = back_up_target(engine, op, b(), result); !bk) return bk;
    }
    go_place = true;
  } else if (*o == FileState::Matches && (op.prev || op.target_free.value_or(true) || fs.stat(b()))) {
    // The file itself: from this install's journal, or placed by an interrupted run of this plan
    // (onto a free target, or after it backed up what stood there).
    placed_already = true;
  } else if (*o == FileState::Matches) {
    // A game file that stood there before this deploy and happens to hold the same bytes: it is
    // the game's original all the same, so it is backed up like any other and comes back on undeploy.
    if (auto bk = back_up_target(engine, op, b(), result); !bk) return bk;
    go_place = true;
  }
  if (placed_already) {
    result.method = existing_link_method(fs, op.target, n.source);
  } else {
    if (!go_place) {
      FileState k = *o;
      if (k != FileState::Missing && op.prev) {
        auto kp = check_deployed_file(fs, op.target, expect_of(*op.prev));
        if (!kp) return std::unexpected(inspect_error(op.target, kp.error()));
        k = *kp;
      }
      if (k == FileState::Matches) {
        std::optional<Path> reprotect;
        if (op.prev && op.prev->method == DeployMethod::Hardlink) reprotect = op.prev->source;
        if (auto d = delete_file(fs, engine.policy(), op.target, reprotect); !d) return d;
      } else if (k == FileState::Differs) {
        if (auto bk = back_up_target(engine, op, b(), result); !bk) return bk;
      }
    }
    if (auto p = place(engine, op, st, src_vol, tgt_vol, requested, effective, result, placed); !p) return p;
  }
  // Bookkeeping.
  // A backup an interrupted run of this deploy left at B is what it moved aside, as back_up_target
  // does: it takes the place of the backup the entry had.
  if (!result.made_backup && st.backup_folder_flag && fs.stat(b())) {
    result.made_backup = true;
    result.backup = b();
    if (op.prev && op.prev->backup) result.stale_backups.push_back(*op.prev->backup);
  }
  if (!result.backup && op.prev && op.prev->backup) result.backup = op.prev->backup;
  note_placed();
  return {};
}

std::string placing_text(DeployMethod m) {
  switch (m) {
    case DeployMethod::Hardlink: return "create hardlink";
    case DeployMethod::Symlink: return "create symlink";
    case DeployMethod::Copy: break;
  }
  return "copy file";
}

// The first op of a batch that failed, and its error.
using BatchFailure = std::optional<std::pair<std::size_t, DeployError>>;

struct WorkItem {
  std::size_t index;
  OpResult result;
  const Path* src_vol;
  const Path* tgt_vol;
  DeployMethod requested, effective;
};


// What a worker places for one op of a batch: the op's new file at its target, by the op's
// effective method (a link, never a copy).
struct LinkTask {
  const Path* source;
  const Path* target;
  DeployMethod method;
};

// The outcome of one task, in task order.
struct LinkOutcome {
  DeployResult<PlaceOutcome> placed = std::unexpected(DeployError{});
  std::optional<std::int64_t> modified_ms;
};

// Places tasks [from, to) in order; a failed task does not stop the others.
void place_links(DeployEngine& engine, const std::vector<LinkTask>& tasks, std::size_t from, std::size_t to,
                 PlaceFolders& folders, std::vector<LinkOutcome>& out) {
  for (std::size_t t = from; t < to; ++t) {
    const LinkTask& task = tasks[t];
    try {
      out[t].placed = place_file(engine.fs(), engine.policy(), *task.source, *task.target, task.method, &folders,
                                 PlaceInto::FreeName);
      if (out[t].placed) {
        std::optional<FileMeta> m = out[t].placed->placed;
        if (!m) {
          auto at = folders.targets.of(*task.target);
          if (auto s = engine.fs().stat_in(at.folder, at.name)) m = *s;
        }
        if (m) out[t].modified_ms = millis_of(*m);
      }
    } catch (const std::exception& e) {
      out[t].placed = std::unexpected(
          DeployError::io(*task.target, placing_text(task.method),
                          IoError::from_kind(IoKind::Other, std::string("placing failed: ") + e.what())));
    } catch (...) {
      out[t].placed = std::unexpected(DeployError::io(*task.target, placing_text(task.method),
                                                      IoError::from_kind(IoKind::Other, "placing failed")));
    }
  }
}

// Gathers a batch of links from op v on, on the calling thread: each op taken is reported and its
// folder made here, before any of the batch's links is placed. Gives the items taken (possibly
// none); anything met on the way (an occupied target, an error) only ends the batch there, and
// that op then takes its own steps.
std::vector<WorkItem> gather_batch(DeployEngine& engine, const InstallContext& ctx, const PendingDeploy& pending,
                                   std::size_t v, RunState& st, const ProgressFn& progress) {
  Fs& fs = engine.fs();
  std::vector<WorkItem> items;
  const std::size_t n = pending.ops.size();
  const std::size_t end = std::min(n, v + kBatchLimit);
  for (std::size_t a = v; a < end; ++a) {
    if (a > v && engine.fault_hook() && engine.fault_hook()->crash_before_op(a)) break;
    const DeployOp& op = pending.ops[a];
    if (!op.new_file || op.prev) break;
    const Path& src_vol = volume_of_parent(fs, st, st.source_memo, op.new_file->source);
    const Path& tgt_vol = volume_of_parent(fs, st, st.target_memo, op.target);
    DeployMethod requested = op.new_file->method.value_or(ctx.method);
    DeployMethod effective = engine.effective_method(src_vol, tgt_vol, requested);
    // A link goes into a batch once one has been made between these volumes: the first finds out
    // whether they allow it at all.
    if (effective == DeployMethod::Copy || !st.linked(&src_vol, &tgt_vol, effective)) break;
    auto at = st.folders.targets.of(op.target);
    auto state = check_deployed_file_from(fs, op.target, fs.lstat_in(at.folder, at.name), expect_of(*op.new_file));
    if (!state || *state != FileState::Missing) break;
    if (st.backup_folder_flag && fs.stat(backup_path_for(ctx.staging_root, pending.deploy_id, op))) break;
    if (progress) progress(ApplyProgress{op.target, "applying", a, n});
    OpResult r = result_template(op);
    if (!ensure_folder(engine, st, op.target, r)) break;
    if (items.empty()) items.reserve(end - a);
    items.push_back(WorkItem{a, std::move(r), &src_vol, &tgt_vol, requested, effective});
  }
  return items;
}

// The threads that place the slices of the run's batches while the calling thread waits, started at
// the first batch and kept until the run ends, each with the folders it placed into last held
// open. They stand for the scoped threads of each batch, which place the same slices: a batch of
// 256 links takes a few milliseconds, and starting and joining eight threads for each (3,128 for
// 100,000 links) with their folders opened anew weighed on the run. Kept, with a new target folder
// opened once it is made, the engine run of 100,000 links in the deploy job went from 2.02 to 1.55 s
// on the disk and from 1.29 to 1.03 s on tmpfs (the engine alone at 50,000 links on tmpfs: 2.11 to
// 1.42 times cp -al). The deploy job from the deploy_run command to its finished event, against
// threads started for each batch (deploy_road_bench, medians of 5, runs of each way one after the
// other, load 7-25): 20,000 files on tmpfs 0.749-0.755 s against 0.774-0.777 s, on the disk
// 0.853-0.875 s against 0.896-0.903 s, 100,000 files on the disk 2.24-2.43 s against 2.32-2.49 s.
class SliceCrew {
 public:
  explicit SliceCrew(Fs& fs) : fs_(fs) {}
  SliceCrew(const SliceCrew&) = delete;
  SliceCrew& operator=(const SliceCrew&) = delete;
  ~SliceCrew() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& h : helpers_) h.thread.join();
  }

  // Runs slice(0) .. slice(count - 1), each on a thread of its own, and returns once every slice
  // is done. Slices for which no thread could be started run on the calling thread meanwhile.
  void run(std::size_t count, PlaceFolders& own, const std::function<void(std::size_t, PlaceFolders&)>& slice) {
    start_helpers(count);
    const std::size_t beside = std::min(count, helpers_.size());
    {
      std::lock_guard lock(mutex_);
      slice_ = &slice;
      beside_ = beside;
      left_ = beside;
      ++round_;
    }
    wake_.notify_all();
    for (std::size_t k = beside; k < count; ++k) slice(k, own);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return left_ == 0; });
    slice_ = nullptr;
  }

 private:
  struct Helper {
    explicit Helper(Fs& fs) : folders(fs) {}
    PlaceFolders folders;
    std::thread thread;
  };

  void start_helpers(std::size_t wanted) {
    while (helpers_.size() < wanted && !failed_) {
      Helper& h = helpers_.emplace_back(fs_);
      try {
        h.thread = std::thread([this, &h, index = helpers_.size() - 1] { serve(index, h.folders); });
      } catch (const std::system_error&) {
        helpers_.pop_back();
        failed_ = true;
      }
    }
  }

  // Helper `index` places slice `index` of every round that has one.
  void serve(std::size_t index, PlaceFolders& folders) {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || round_ != seen; });
      if (stop_) return;
      seen = round_;
      if (index >= beside_) continue;
      const auto* slice = slice_;
      lock.unlock();
      (*slice)(index, folders);
      lock.lock();
      if (--left_ == 0) done_.notify_one();
    }
  }

  Fs& fs_;
  std::deque<Helper> helpers_;  // the calling thread's alone
  bool failed_ = false;         // a thread could not be started: no more are tried
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::uint64_t round_ = 0;
  const std::function<void(std::size_t, PlaceFolders&)>* slice_ = nullptr;
  std::size_t beside_ = 0;  // the slices of this round that the crew places
  std::size_t left_ = 0;    // of those, the ones not done yet
  bool stop_ = false;
};

// Places a gathered batch: one task on the calling thread, else contiguous slices of equal size
// (the last maybe shorter) on up to `workers` threads, all done before anything is merged.
void place_batch(DeployEngine& engine, RunState& st, const std::vector<LinkTask>& tasks,
                 std::vector<LinkOutcome>& outcomes) {
  const std::size_t n = tasks.size();
  if (n == 1) {
    place_links(engine, tasks, 0, 1, st.folders, outcomes);
    return;
  }
  const std::size_t chunk = (n + st.workers - 1) / st.workers;
  const std::size_t threads = (n + chunk - 1) / chunk;
  if (!st.crew) st.crew = std::make_unique<SliceCrew>(engine.fs());
  st.crew->run(threads, st.folders, [&](std::size_t k, PlaceFolders& folders) {
    place_links(engine, tasks, k * chunk, std::min(n, (k + 1) * chunk), folders, outcomes);
  });
}

// Places a gathered batch and merges it in op order. Gives the index of the first failed op and
// its error, if any; the ops placed after it are taken back.
DeployResult<BatchFailure> run_batch(DeployEngine& engine, const Path& journal_dir, PendingDeploy& pending,
                                     std::vector<WorkItem>& items, RunState& st) {
  const std::size_t count = items.size();
  std::vector<LinkTask> tasks;
  tasks.reserve(count);
  for (const WorkItem& w : items) {
    const DeployOp& op = pending.ops[w.index];
    tasks.push_back(LinkTask{&op.new_file->source, &op.target.get(), w.effective});
  }
  std::vector<LinkOutcome> outcomes(count);
  place_batch(engine, st, tasks, outcomes);
  BatchFailure failure;
  for (std::size_t t = 0; t < count; ++t) {
    WorkItem& w = items[t];
    const DeployOp& op = pending.ops[w.index];
    LinkOutcome& o = outcomes[t];
    if (o.placed && !failure) {
      if (o.placed->link_unavailable) engine.remember_copy_fallback(*w.src_vol, *w.tgt_vol, w.requested);
      w.result.method = o.placed->method;
      w.result.modified_ms = o.modified_ms;
      pending.results.push_back(std::move(w.result));
      pending.completed = w.index + 1;
      if (auto c = st.pacer.maybe_checkpoint(engine.fs(), journal_dir, pending); !c) return std::unexpected(c.error());
    } else if (o.placed) {
      std::optional<Path> reprotect;
      if (o.placed->method == DeployMethod::Hardlink) reprotect = op.new_file->source;
      if (auto d = delete_file(engine.fs(), engine.policy(), op.target, reprotect); !d) {
        platform::log_warn(kApplyLog, "could not take back a link after a failed op; the rollback retries",
                           {{"error", d.error().to_text()}, {"target", path_text(op.target)}});
      }
      pending.results.push_back(std::move(w.result));
    } else {
      pending.results.push_back(std::move(w.result));
      if (!failure) failure.emplace(w.index, o.placed.error());
    }
  }
  return failure;
}

// The runs of a batch whose targets share a folder, as [from, to) pairs of item indices. Ops come
// in target order, so a folder's files follow each other.
template <class Item>
std::vector<std::pair<std::size_t, std::size_t>> folder_runs(const std::vector<Item>& items,
                                                             const PendingDeploy& pending) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::string_view folder;
  for (std::size_t t = 0; t < items.size(); ++t) {
    const std::string_view here = folder_text(pending.ops[items[t].index].target);
    if (t == 0 || here != folder) runs.emplace_back(t, t);
    runs.back().second = t + 1;
    folder = here;
  }
  return runs;
}

// Runs `place` over the folder runs, a run wholly on one thread. Files made or removed in one folder
// wait on that folder's lock in the kernel, so several threads in one folder gain nothing; in
// different folders they work side by side. The calling thread first runs `announce`, which hands
// `let_go(n)` the number of items that may go so far (it only grows): a run goes once each of its
// items may, and when `announce` returns, only the items it let go do. The calling thread then takes
// part (with the run state's open folders); each other thread holds its own. Where no thread can
// be started, the calling thread does the rest.
template <class Announce, class Place>
void place_side_by_side(Fs& fs, RunState& st, const std::vector<std::pair<std::size_t, std::size_t>>& runs,
                        Announce&& announce, Place&& place) {
  const std::size_t workers = std::min<std::size_t>(st.workers, runs.size());
  std::mutex mutex;
  std::condition_variable more;
  std::size_t let_go = 0;  // under the mutex
  bool settled = false;    // under the mutex: `let_go` is final
  std::atomic<std::size_t> next{0};
  auto work = [&](PlaceFolders& folders) {
    for (std::size_t k = next.fetch_add(1); k < runs.size(); k = next.fetch_add(1)) {
      std::size_t to = runs[k].second;
      {
        std::unique_lock lock(mutex);
        more.wait(lock, [&] { return settled || let_go >= runs[k].second; });
        to = std::min(to, let_go);
      }
      if (runs[k].first < to) place(runs[k].first, to, folders);
    }
  };
  std::deque<PlaceFolders> own;
  std::vector<std::thread> pool;
  for (std::size_t w = 1; w < workers; ++w) {
    try {
      own.emplace_back(fs);
      pool.emplace_back([&work, &folders = own.back()] { work(folders); });
    } catch (const std::system_error&) {
      break;
    }
  }
  // The items let go are told to the threads at the end of each run, when it can go whole.
  std::size_t run_end = 0;  // the run whose end is told next
  std::size_t told = 0;     // the items let go so far
  auto settle = [&](bool all_told) {
    {
      std::lock_guard lock(mutex);
      if (all_told) let_go = told;
      settled = true;
    }
    more.notify_all();
  };
  try {
    announce([&](std::size_t n) {
      told = n;
      if (run_end >= runs.size() || n < runs[run_end].second) return;
      while (run_end < runs.size() && runs[run_end].second <= n) ++run_end;
      {
        std::lock_guard lock(mutex);
        let_go = n;
      }
      more.notify_all();
    });
  } catch (...) {
    // Only the runs already told go; the threads are waited for before the error goes on.
    settle(false);
    for (auto& t : pool) t.join();
    throw;
  }
  settle(true);
  work(st.folders);
  for (auto& t : pool) t.join();
}

// A removal of a deployed file that has no game original to bring back: it looks at the target and
// takes it away only when it is still the deployed file, as carry_out does.
struct RemovalItem {
  std::size_t index;
};

std::vector<RemovalItem> gather_removals(DeployEngine& engine, const PendingDeploy& pending, std::size_t v) {
  std::vector<RemovalItem> items;
  const std::size_t n = pending.ops.size();
  for (std::size_t a = v; a < std::min(n, v + kRemovalBatchLimit); ++a) {
    if (a > v && engine.fault_hook() && engine.fault_hook()->crash_before_op(a)) break;
    const DeployOp& op = pending.ops[a];
    if (op.new_file || !op.prev || op.prev->backup) break;
    items.push_back(RemovalItem{a});
  }
  return items;
}

using RemovalOutcome = DeployResult<void>;

void remove_files(DeployEngine& engine, const std::vector<RemovalItem>& items, const PendingDeploy& pending,
                  std::size_t from, std::size_t to, PlaceFolders& folders, std::vector<RemovalOutcome>& outcomes) {
  Fs& fs = engine.fs();
  for (std::size_t t = from; t < to; ++t) {
    const DeployOp& op = pending.ops[items[t].index];
    DeployResult<void>& out = outcomes[t];
    try {
      // The staged source is looked at by name in its folder, held open for the sources beside it,
      // rather than walked to from the staging root for each file: three system calls a removal
      // instead of five (restore vanilla of 20,000 files, five times over: 119,479 -> 19,984 openat2
      // and 156,320 -> 57,357 close). At 100,000 files on the disk, 2.76-2.87 -> 2.63-2.73 times
      // rm -rf (deploy_road_bench, the two ways one after the other); on tmpfs the removals wait on
      // the reports of the calling thread (about 1 us each, 107 of the engine run's 175 ms there).
      auto at = folders.targets.of(op.target);
      auto state = check_deployed_file_from(fs, op.target, fs.lstat_in(at.folder, at.name), expect_of(*op.prev),
                                            &folders.sources);
      if (!state) out = std::unexpected(inspect_error(op.target, state.error()));
      else if (*state == FileState::Matches) out = delete_file_in(fs, engine.policy(), folders.targets, op.target);
      // A file changed outside the program stays, as does a missing one.
    } catch (const std::exception& e) {
      out = std::unexpected(DeployError::io(
          op.target, "delete file", IoError::from_kind(IoKind::Other, std::string("removing failed: ") + e.what())));
    } catch (...) {
      out = std::unexpected(
          DeployError::io(op.target, "delete file", IoError::from_kind(IoKind::Other, "removing failed")));
    }
  }
}

// Runs a gathered batch of removals and counts them in op order. Each op is reported, in op order,
// before it runs; a cancel found set after a report ends the batch before that op, which is where a
// run one op at a time would have seen it. Gives the index of the first failed op and its error, if
// any; a rollback then puts back every entry's file.
// Taken out side by side, folder by folder, rather than one by one on the calling thread, with the
// same reports, files and journal: restore vanilla through the deploy job, 20,000 files 0.29 ->
// 0.14 s on the disk (rm -rf of them 0.16 s), 0.20 -> 0.11 s on tmpfs (0.07 s); 100,000 files
// 1.34 -> 0.58 s on the disk (0.84 s), 0.98 -> 0.56 s on tmpfs (0.35 s).
// A folder's files are taken out once each of them was reported, while the reports of the folders
// after it go on, rather than once every report of the batch went out: the same reports in the same
// order, files and journal; restore vanilla of 100,000 files through the job (tmpfs, load 6-9), the
// engine run 291-357 ms -> 260-295 ms.
DeployResult<BatchFailure> run_removals(DeployEngine& engine, const Path& journal_dir, PendingDeploy& pending,
                                        std::vector<RemovalItem>& items, RunState& st,
                                        const ProgressFn& progress, const CancelFlag& cancel) {
  const std::size_t n = pending.ops.size();
  std::size_t reported = items.size();
  std::vector<RemovalOutcome> outcomes(items.size());
  place_side_by_side(
      engine.fs(), st, folder_runs(items, pending),
      [&](const auto& let_go) {
        for (std::size_t t = 0; t < items.size(); ++t) {
          if (t > 0 && cancel.load()) {
            reported = t;
            return;
          }
          if (progress) progress(ApplyProgress{pending.ops[items[t].index].target, "applying", items[t].index, n});
          let_go(t + 1);
        }
      },
      [&](std::size_t from, std::size_t to, PlaceFolders& folders) {
        remove_files(engine, items, pending, from, to, folders, outcomes);
      });
  items.resize(reported);
  BatchFailure failure;
  for (std::size_t t = 0; t < items.size(); ++t) {
    pending.results.push_back(result_template(pending.ops[items[t].index]));
    if (failure) continue;
    if (!outcomes[t]) {
      failure.emplace(items[t].index, outcomes[t].error());
      continue;
    }
    pending.completed = items[t].index + 1;
    if (auto c = st.pacer.maybe_checkpoint(engine.fs(), journal_dir, pending); !c) return std::unexpected(c.error());
  }
  return failure;
}

}  // namespace

DeployResult<void> apply_pending(DeployEngine& given, const InstallContext& ctx, PendingDeploy& pending,
                                 const ProgressFn& progress, const CancelFlag& cancel) {
  DeployEngine engine = given.below(ctx);
  Fs& fs = engine.fs();
  Path jdir = journal_dir_of(ctx.staging_root);
  if (pending.results.size() > pending.completed) pending.results.resize(pending.completed);
  RunState st(fs);
  st.backup_folder_flag = fs.stat(ctx.staging_root / "backups" / pending.deploy_id).has_value();
  unsigned p = engine.processors();
  st.workers = engine.worker_threads();
  const std::size_t n = pending.ops.size();
  std::size_t v = pending.completed;
  FaultHook* hook = engine.fault_hook();
  for (;;) {
    if (v >= n) {
      if (hook && hook->crash_before_op(n)) {
        if (auto w = write_pending_deploy(fs, jdir, pending); !w) return w;
        return std::unexpected(DeployError::simulated_crash());
      }
      if (progress) progress(ApplyProgress{Path(), "applying", n, n});
      return {};
    }
    if (hook && hook->crash_before_op(v)) {
      if (auto w = write_pending_deploy(fs, jdir, pending); !w) return w;
      return std::unexpected(DeployError::simulated_crash());
    }
    if (cancel.load()) {
      if (auto r = roll_back_deploy(engine, ctx.staging_root, pending, progress); !r) return r;
      return std::unexpected(DeployError::cancelled());
    }
    if (p >= 2) {
      // A batch of new files, or else one of removals.
      std::optional<std::size_t> next;
      DeployResult<BatchFailure> failed = BatchFailure();
      std::vector<WorkItem> items = gather_batch(engine, ctx, pending, v, st, progress);
      if (!items.empty()) {
        next = items.back().index + 1;
        failed = run_batch(engine, jdir, pending, items, st);
      } else if (auto removals = gather_removals(engine, pending, v); !removals.empty()) {
        failed = run_removals(engine, jdir, pending, removals, st, progress, cancel);
        next = removals.back().index + 1;
      }
      if (next) {
        if (!failed) return std::unexpected(failed.error());
        if (*failed)
          return std::unexpected(
              handle_op_failure(engine, ctx.staging_root, pending, (*failed)->first, (*failed)->second, progress));
        v = *next;
        continue;
      }
    }
    OpResult result = result_template(pending.ops[v]);
    auto done = carry_out(engine, ctx, pending, v, st, result, progress);
    pending.results.push_back(std::move(result));
    if (!done) return std::unexpected(handle_op_failure(engine, ctx.staging_root, pending, v, done.error(), progress));
    pending.completed = v + 1;
    if (auto c = st.pacer.maybe_checkpoint(fs, jdir, pending); !c) return c;
    ++v;
  }
}

}  // namespace qv::deploy
