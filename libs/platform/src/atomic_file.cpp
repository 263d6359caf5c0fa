#include "qv/platform/system/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "qv/platform/log.hpp"

namespace qv::platform {
namespace {

constexpr std::string_view kAtomicFileLog = "qv_platform::atomic_file";

FileError make_error(std::string_view what, const std::filesystem::path& path, int err) {
  std::error_code code(err, std::generic_category());
  return FileError{path, code, fmt::format("could not {} {}: {}", what, path.string(), code.message())};
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

std::filesystem::path temp_path_beside(const std::filesystem::path& target, std::string_view temp_extension) {
  auto path = target;
  path.replace_extension(std::string(temp_extension));
  return path;
}

std::expected<void, FileError> sync_directory(const std::filesystem::path& dir) {
  auto name = dir.empty() ? std::filesystem::path(".") : dir;
  Fd fd(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(make_error("open folder", name, errno));
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return std::unexpected(make_error("sync folder", name, errno));
  return {};
}

namespace {

// The temporary file, always a new one: a file standing at its name (left by an earlier write, or
// put there by whoever can write the folder, such as a second name of a file of the player's) is
// removed rather than written into, and its other names keep their bytes; a link there is refused,
// not followed. A user's export may go to a folder other users can write.
std::expected<int, int> create_temp_file(const std::filesystem::path& temp, mode_t mode) {
  for (int tries = 1;; ++tries) {
    // O_EXCL with O_CREAT never follows a final link and never opens what stands there.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST || tries == 3) return std::unexpected(errno);
    struct stat st {};
    if (::lstat(temp.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return std::unexpected(ELOOP);
    // A folder stays (EISDIR, as opening it for writing says).
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return std::unexpected(errno);
  }
}

}  // namespace

std::expected<void, FileError> write_file_atomic(const std::filesystem::path& target, std::string_view content,
                                                 std::string_view temp_extension, FileAccess access,
                                                 FileFlush flush) {
  auto temp = temp_path_beside(target, temp_extension);
  const mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
  auto opened = create_temp_file(temp, mode);
  if (!opened) return std::unexpected(make_error("create", temp, opened.error()));
  Fd fd(*opened);
  // The mask of the process may leave others more than the owner's rights: set them again.
  if (access == FileAccess::owner_only && ::fchmod(fd.get(), mode) != 0) {
    const int err = errno;
    ::close(fd.release());
    ::unlink(temp.c_str());
    return std::unexpected(make_error("create", temp, err));
  }
  auto fail = [&](std::string_view what, int err) {
    auto error = make_error(what, temp, err);
    ::close(fd.release());
    ::unlink(temp.c_str());
    return std::unexpected(std::move(error));
  };
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    auto n = ::write(fd.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write", errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (flush == FileFlush::synced && ::fsync(fd.get()) != 0) return fail("sync", errno);
  if (::close(fd.release()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(make_error("close", temp, err));
  }
  // A failed rename leaves the temporary file, which holds the whole new content, beside the
  // target; the next write of the same file replaces it.
  if (::rename(temp.c_str(), target.c_str()) != 0) return std::unexpected(make_error("rename over", target, errno));
  // The new content is in place: a folder that can't be flushed only makes the rename less sure to
  // outlive a power cut, and the write has succeeded all the same.
  if (flush == FileFlush::unsynced) return {};
  if (auto synced = sync_directory(target.parent_path()); !synced)
    log_warn(kAtomicFileLog, "could not flush the folder of a file just written",
             {{"path", target.string()}, {"error", synced.error().message}});
  return {};
}

std::expected<std::string, FileError> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(make_error("open", path, errno));
  std::string out;
  char buffer[65536];
  for (;;) {
    auto n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(make_error("read", path, errno));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace qv::platform
