#pragma once
// Mutating file operations on the game folder and the staging folders, with retries of busy
// files, the link fall-back to copying and errors that name the step and the path.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "qv/deploy/deploy_error.hpp"
#include "qv/deploy/folder_cache.hpp"
#include "qv/deploy/records.hpp"

namespace qv::deploy {

enum class FsOp { Hardlink, Symlink, Copy, Delete, Rename, CreateDir };

// Asked before each system call of the file operations (and before each op of apply). Must be
// callable from several threads at once.
class FaultHook {
 public:
  virtual ~FaultHook() = default;
  virtual std::optional<IoError> before_call(FsOp op, const Path& path) = 0;
  virtual bool crash_before_op(std::uint64_t index) = 0;
};

struct RetryPolicy {
  std::chrono::nanoseconds base_delay = std::chrono::milliseconds(50);
  std::uint32_t attempts = 6;  // 0 counts as 1
  FaultHook* fault_hook = nullptr;
};

struct PlaceOutcome {
  PlaceOutcome(DeployMethod m = DeployMethod::Copy, bool unavailable = false, std::optional<FileMeta> meta = {})
      : method(m), link_unavailable(unavailable), placed(std::move(meta)) {}

  DeployMethod method = DeployMethod::Copy;
  bool link_unavailable = false;
  // The placed file's attributes, where the step that placed it read them anyway (a copy).
  std::optional<FileMeta> placed;
  // Two outcomes are the same when they placed the same way; the attributes read on the way
  // (times differ from file to file) don't count.
  bool operator==(const PlaceOutcome& o) const { return method == o.method && link_unavailable == o.link_unavailable; }
};

// The folders of sources and of targets kept open while many files are placed one after another.
struct PlaceFolders {
  explicit PlaceFolders(Fs& fs) : sources(fs), targets(fs) {}
  FolderCache sources;
  FolderCache targets;
};

// The folders that were missing, outermost first.
DeployResult<std::vector<Path>> create_dirs(Fs& fs, const RetryPolicy& policy, const Path& folder);
DeployResult<void> delete_file(Fs& fs, const RetryPolicy& policy, const Path& path,
                               const std::optional<Path>& reprotect = std::nullopt);
// The same, naming the file in the folder that `folders` holds open.
DeployResult<void> delete_file_in(Fs& fs, const RetryPolicy& policy, FolderCache& folders, const Path& path);
// Whether placing a file may replace what stands at its target (the caller has looked and dealt
// with it) or needs the name free: then an occupied target fails as "already exists" (EEXIST) and
// stays untouched, as a link does by itself.
enum class PlaceInto { Replacing, FreeName };
// Copies into the temporary sibling of the target, then renames it over the target, so the target
// is never seen half written; the temporary file goes again on a failure. Gives the attributes of
// the copy where they were read. With `FreeName` the rename takes only a free target: on an
// occupied one the copy is removed again. `folders`, when given, keeps the folders open.
DeployResult<std::optional<FileMeta>> copy_file(Fs& fs, const RetryPolicy& policy, const Path& source,
                                                const Path& target, PlaceFolders* folders = nullptr,
                                                PlaceInto into = PlaceInto::Replacing);
// `folders`, when given, keeps the folders open for the next file.
DeployResult<PlaceOutcome> place_file(Fs& fs, const RetryPolicy& policy, const Path& source, const Path& target,
                                      DeployMethod method, PlaceFolders* folders = nullptr,
                                      PlaceInto into = PlaceInto::Replacing);
DeployResult<void> move_file(Fs& fs, const RetryPolicy& policy, const Path& source, const Path& target);
// a.dll -> a.dll.qvtmp; readme -> readme..qvtmp
Path temp_path_for(const Path& target);
// Deletes the temporary sibling that a copy into `target` cut short may have left (that exact
// name, and only when it is a regular file). A failure is logged, not returned: the sibling is
// looked for again by the next recovery or undeploy.
void remove_temp_sibling(Fs& fs, const RetryPolicy& policy, const Path& target);
// remove_temp_sibling for many targets: each folder is listed once, and only a temporary name
// found there as a regular file is removed, so a hundred thousand targets cost a listing per
// folder instead of a look per target.
class TempSiblingSweep {
 public:
  TempSiblingSweep(Fs& fs, const RetryPolicy& policy) : fs_(fs), policy_(policy) {}
  void remove_for(const Path& target);

 private:
  Fs& fs_;
  const RetryPolicy& policy_;
  std::string folder_;                  // the folder listed last
  std::vector<std::string> temp_names_;  // its regular files with the temporary suffix
  bool listed_ = false;                 // the listing of folder_ worked
};
// Removes the temporary sibling left beside each of `targets` (as TempSiblingSweep does), the
// targets taken folder by folder on up to `threads` threads: a run of targets in one folder lists
// that folder once, on one thread.
void sweep_temp_siblings(Fs& fs, const RetryPolicy& policy, const std::vector<const Path*>& targets, unsigned threads);
DeployError io_failure(Fs& fs, std::string context, const Path& path, const IoError& error);

}  // namespace qv::deploy
