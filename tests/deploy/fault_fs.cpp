#include "fault_fs.hpp"

#include <cerrno>

namespace qv::deploy {

const char* fs_call_name(FsCall c) {
  static const char* names[] = {"stat",     "lstat",     "mkdir",     "rmdir",      "unlink",
                                "rename",   "link",      "symlink",   "readlink",   "canonical",
                                "copy_file", "read_file", "read_chunks", "write_file", "fsync_dir",
                                "list_dir", "set_mode",  "lock",      "free_bytes", "mount_points", "check_readable"};
  return names[static_cast<int>(c)];
}

bool is_mutating(FsCall c) {
  switch (c) {
    case FsCall::Mkdir:
    case FsCall::Rmdir:
    case FsCall::Unlink:
    case FsCall::Rename:
    case FsCall::Link:
    case FsCall::Symlink:
    case FsCall::CopyFile:
    case FsCall::WriteFile:
    case FsCall::FsyncDir:
    case FsCall::SetMode:
    case FsCall::Lock:
      return true;
    default:
      return false;
  }
}

void FaultFs::set_injector(Injector f) {
  std::lock_guard g(state_->mu);
  state_->injector = std::move(f);
}

void FaultFs::fail_call(std::uint64_t index, IoError e) {
  std::lock_guard g(state_->mu);
  state_->fail_index = index;
  state_->fail_error = std::move(e);
}

void FaultFs::crash_at(std::uint64_t index) {
  std::lock_guard g(state_->mu);
  state_->crash_index = index;
}

std::vector<std::chrono::nanoseconds> FaultFs::sleeps() const {
  std::lock_guard g(state_->mu);
  return state_->sleeps;
}

std::vector<std::string> FaultFs::trace_log() const {
  std::lock_guard g(state_->mu);
  return state_->trace;
}

std::optional<IoError> FaultFs::gate(FsCall c, const Path& p) {
  std::uint64_t i = state_->count.fetch_add(1);
  std::lock_guard g(state_->mu);
  if (state_->tracing) state_->trace.push_back(std::string(fs_call_name(c)) + " " + p.string());
  if (state_->crash_index && i >= *state_->crash_index) state_->crashed = true;
  if (state_->crashed) return IoError::from_errno(EIO);
  if (state_->fail_index && i == *state_->fail_index) return state_->fail_error;
  if (state_->injector) return state_->injector(i, c, p);
  return std::nullopt;
}

#define QV_GATE(call, path)                                      \
  if (auto e_ = gate(call, path)) return std::unexpected(*e_)

IoResult<FileMeta> FaultFs::stat(const Path& p) {
  QV_GATE(FsCall::Stat, p);
  return inner_->stat(p);
}
IoResult<FileMeta> FaultFs::lstat(const Path& p) {
  QV_GATE(FsCall::Lstat, p);
  return inner_->lstat(p);
}
IoResult<void> FaultFs::mkdir(const Path& p) {
  QV_GATE(FsCall::Mkdir, p);
  return inner_->mkdir(p);
}
IoResult<void> FaultFs::rmdir(const Path& p) {
  QV_GATE(FsCall::Rmdir, p);
  return inner_->rmdir(p);
}
IoResult<void> FaultFs::unlink(const Path& p) {
  QV_GATE(FsCall::Unlink, p);
  return inner_->unlink(p);
}
IoResult<void> FaultFs::rename(const Path& from, const Path& to) {
  QV_GATE(FsCall::Rename, from);
  return inner_->rename(from, to);
}
IoResult<void> FaultFs::link(const Path& existing, const Path& created) {
  QV_GATE(FsCall::Link, created);
  return inner_->link(existing, created);
}
IoResult<void> FaultFs::symlink(const Path& points_to, const Path& created) {
  QV_GATE(FsCall::Symlink, created);
  return inner_->symlink(points_to, created);
}
IoResult<Path> FaultFs::readlink(const Path& p) {
  QV_GATE(FsCall::Readlink, p);
  return inner_->readlink(p);
}
IoResult<Path> FaultFs::canonical(const Path& p) {
  QV_GATE(FsCall::Canonical, p);
  return inner_->canonical(p);
}
IoResult<void> FaultFs::copy_file(const Path& from, const Path& to) {
  QV_GATE(FsCall::CopyFile, to);
  return inner_->copy_file(from, to);
}
IoResult<std::string> FaultFs::read_file(const Path& p) {
  QV_GATE(FsCall::ReadFile, p);
  return inner_->read_file(p);
}
IoResult<void> FaultFs::read_chunks(const Path& p, std::size_t chunk,
                                    const std::function<void(std::span<const char>)>& sink) {
  QV_GATE(FsCall::ReadChunks, p);
  return inner_->read_chunks(p, chunk, sink);
}
IoResult<void> FaultFs::check_readable(const Path& p) {
  QV_GATE(FsCall::CheckReadable, p);
  return inner_->check_readable(p);
}
IoResult<void> FaultFs::write_file(const Path& p, std::string_view bytes, bool sync) {
  QV_GATE(FsCall::WriteFile, p);
  return inner_->write_file(p, bytes, sync);
}
IoResult<void> FaultFs::fsync_dir(const Path& p) {
  QV_GATE(FsCall::FsyncDir, p);
  return inner_->fsync_dir(p);
}
IoResult<std::unique_ptr<Folder>> FaultFs::open_folder(const Path& p) { return inner_->open_folder(p); }
IoResult<std::unique_ptr<Folder>> FaultFs::open_folder_to_list(const Path& p) { return inner_->open_folder_to_list(p); }
IoResult<std::unique_ptr<Folder>> FaultFs::open_folder_below(const Folder& base, std::string_view rel) {
  return inner_->open_folder_below(base, rel);
}
IoResult<FileMeta> FaultFs::stat_in(const Folder& folder, std::string_view name) {
  QV_GATE(FsCall::Stat, folder.child(name));
  return inner_->stat_in(folder, name);
}
IoResult<FileMeta> FaultFs::lstat_in(const Folder& folder, std::string_view name) {
  QV_GATE(FsCall::Lstat, folder.child(name));
  return inner_->lstat_in(folder, name);
}
IoResult<void> FaultFs::unlink_in(const Folder& folder, std::string_view name) {
  QV_GATE(FsCall::Unlink, folder.child(name));
  return inner_->unlink_in(folder, name);
}
IoResult<void> FaultFs::link_in(const Folder& from, std::string_view from_name, const Folder& folder,
                                std::string_view name) {
  QV_GATE(FsCall::Link, folder.child(name));
  return inner_->link_in(from, from_name, folder, name);
}
IoResult<void> FaultFs::rename_in(const Folder& folder, std::string_view from, std::string_view to) {
  QV_GATE(FsCall::Rename, folder.child(from));
  return inner_->rename_in(folder, from, to);
}
IoResult<void> FaultFs::rename_new_in(const Folder& folder, std::string_view from, std::string_view to) {
  QV_GATE(FsCall::Rename, folder.child(from));
  return inner_->rename_new_in(folder, from, to);
}
IoResult<FileMeta> FaultFs::copy_new_in(const Folder& from, std::string_view from_name, const Folder& to,
                                        std::string_view to_name, std::uint32_t add_mode) {
  QV_GATE(FsCall::CopyFile, to.child(to_name));
  return inner_->copy_new_in(from, from_name, to, to_name, add_mode);
}
IoResult<std::vector<DirEntry>> FaultFs::list_dir(const Path& p) {
  QV_GATE(FsCall::ListDir, p);
  return inner_->list_dir(p);
}
IoResult<std::vector<DirEntry>> FaultFs::list_dir_in(const Folder& folder) {
  QV_GATE(FsCall::ListDir, folder.path());
  return inner_->list_dir_in(folder);
}
IoResult<void> FaultFs::set_mode(const Path& p, std::uint32_t mode) {
  QV_GATE(FsCall::SetMode, p);
  return inner_->set_mode(p, mode);
}
IoResult<std::unique_ptr<FileLock>> FaultFs::lock_exclusive(const Path& p) {
  QV_GATE(FsCall::Lock, p);
  return inner_->lock_exclusive(p);
}
void FaultFs::set_free_bytes(std::optional<std::uint64_t> n) {
  std::lock_guard g(state_->mu);
  state_->free_bytes = n;
}

IoResult<std::uint64_t> FaultFs::free_bytes(const Path& p) {
  QV_GATE(FsCall::FreeBytes, p);
  {
    std::lock_guard g(state_->mu);
    if (state_->free_bytes) return *state_->free_bytes;
  }
  return inner_->free_bytes(p);
}
void FaultFs::add_mount_point(const Path& folder) {
  std::lock_guard g(state_->mu);
  state_->extra_mounts.push_back(folder);
}

IoResult<std::vector<Path>> FaultFs::mount_points() {
  QV_GATE(FsCall::MountPoints, Path("/proc/self/mountinfo"));
  auto mounts = inner_->mount_points();
  if (!mounts) return mounts;
  std::lock_guard g(state_->mu);
  mounts->insert(mounts->end(), state_->extra_mounts.begin(), state_->extra_mounts.end());
  return mounts;
}
std::vector<std::string> FaultFs::holders(const Path& p) { return inner_->holders(p); }
void FaultFs::sleep(std::chrono::nanoseconds d) {
  std::lock_guard g(state_->mu);
  state_->sleeps.push_back(d);
}

std::shared_ptr<Fs> FaultFs::below(std::vector<Path> roots) {
  auto inner = inner_->below(std::move(roots));
  return std::shared_ptr<Fs>(new FaultFs(inner ? std::move(inner) : inner_, state_));
}

#undef QV_GATE

}  // namespace qv::deploy
