#pragma once
// A file system that forwards to another one and can fail a chosen call, or "crash": from a chosen
// call on every call fails without reaching the disk, as if the process had died there. Pauses are
// recorded instead of slept, so busy retries cost no time.
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "qv/deploy/fs.hpp"

namespace qv::deploy {

enum class FsCall {
  Stat, Lstat, Mkdir, Rmdir, Unlink, Rename, Link, Symlink, Readlink, Canonical, CopyFile,
  ReadFile, ReadChunks, WriteFile, FsyncDir, ListDir, SetMode, Lock, FreeBytes, MountPoints, CheckReadable,
};

const char* fs_call_name(FsCall c);

bool is_mutating(FsCall c);

class FaultFs final : public Fs {
 public:
  // Given the index of the call (from 0), its kind and its first path; an error fails the call.
  using Injector = std::function<std::optional<IoError>(std::uint64_t, FsCall, const Path&)>;

  explicit FaultFs(std::shared_ptr<Fs> inner) : inner_(std::move(inner)), state_(std::make_shared<State>()) {}

  void set_injector(Injector f);
  void fail_call(std::uint64_t index, IoError e);  // that one call only
  void crash_at(std::uint64_t index);              // that call and every later one
  bool crashed() const { return state_->crashed.load(); }
  std::uint64_t calls() const { return state_->count.load(); }
  std::vector<std::chrono::nanoseconds> sleeps() const;
  // Reports this many free bytes on every volume instead of the real figure.
  void set_free_bytes(std::optional<std::uint64_t> n);
  // Reports `folder` as a mount point too, after the real ones: what lies below it is then on a
  // volume of its own.
  void add_mount_point(const Path& folder);
  // Each call as "name path", in order (kept only while tracing is on).
  void trace(bool on) { state_->tracing = on; }
  std::vector<std::string> trace_log() const;

  IoResult<FileMeta> stat(const Path& p) override;
  IoResult<FileMeta> lstat(const Path& p) override;
  IoResult<void> mkdir(const Path& p) override;
  IoResult<void> rmdir(const Path& p) override;
  IoResult<void> unlink(const Path& p) override;
  IoResult<void> rename(const Path& from, const Path& to) override;
  IoResult<void> link(const Path& existing, const Path& created) override;
  IoResult<void> symlink(const Path& points_to, const Path& created) override;
  IoResult<Path> readlink(const Path& p) override;
  IoResult<Path> canonical(const Path& p) override;
  IoResult<void> copy_file(const Path& from, const Path& to) override;
  IoResult<std::string> read_file(const Path& p) override;
  IoResult<void> read_chunks(const Path& p, std::size_t chunk,
                             const std::function<void(std::span<const char>)>& sink) override;
  IoResult<void> check_readable(const Path& p) override;
  IoResult<void> write_file(const Path& p, std::string_view bytes, bool sync) override;
  IoResult<void> fsync_dir(const Path& p) override;
  // Opening a folder changes nothing and is not counted; each call made in one counts as its
  // path twin, under the same kind and the file's whole path.
  IoResult<std::unique_ptr<Folder>> open_folder(const Path& p) override;
  IoResult<std::unique_ptr<Folder>> open_folder_to_list(const Path& p) override;
  IoResult<std::unique_ptr<Folder>> open_folder_below(const Folder& base, std::string_view rel) override;
  IoResult<std::vector<DirEntry>> list_dir_in(const Folder& folder) override;
  IoResult<FileMeta> stat_in(const Folder& folder, std::string_view name) override;
  IoResult<FileMeta> lstat_in(const Folder& folder, std::string_view name) override;
  IoResult<void> unlink_in(const Folder& folder, std::string_view name) override;
  IoResult<void> link_in(const Folder& from, std::string_view from_name, const Folder& folder,
                         std::string_view name) override;
  IoResult<void> rename_in(const Folder& folder, std::string_view from, std::string_view to) override;
  IoResult<void> rename_new_in(const Folder& folder, std::string_view from, std::string_view to) override;
  IoResult<FileMeta> copy_new_in(const Folder& from, std::string_view from_name, const Folder& to,
                                 std::string_view to_name, std::uint32_t add_mode) override;
  IoResult<std::vector<DirEntry>> list_dir(const Path& p) override;
  IoResult<void> set_mode(const Path& p, std::uint32_t mode) override;
  IoResult<std::unique_ptr<FileLock>> lock_exclusive(const Path& p) override;
  IoResult<std::uint64_t> free_bytes(const Path& p) override;
  IoResult<std::vector<Path>> mount_points() override;
  std::vector<std::string> holders(const Path& p) override;
  void sleep(std::chrono::nanoseconds d) override;
  // The inner file system's view below `roots`, failing and crashing with this one: its calls
  // count among this one's.
  std::shared_ptr<Fs> below(std::vector<Path> roots) override;

 private:
  // What the views of one file system share.
  struct State {
    std::atomic<std::uint64_t> count{0};
    std::atomic<bool> crashed{false};
    std::atomic<bool> tracing{false};
    mutable std::mutex mu;
    Injector injector;
    std::optional<std::uint64_t> fail_index;
    IoError fail_error;
    std::optional<std::uint64_t> crash_index;
    std::optional<std::uint64_t> free_bytes;
    std::vector<Path> extra_mounts;
    std::vector<std::chrono::nanoseconds> sleeps;
    std::vector<std::string> trace;
  };
  FaultFs(std::shared_ptr<Fs> inner, std::shared_ptr<State> state) : inner_(std::move(inner)), state_(std::move(state)) {}
  std::optional<IoError> gate(FsCall c, const Path& p);

  std::shared_ptr<Fs> inner_;
  std::shared_ptr<State> state_;
};

}  // namespace qv::deploy
