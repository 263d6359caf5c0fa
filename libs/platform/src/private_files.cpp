#include "qv/platform/system/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace qv::platform {

namespace fs = std::filesystem;

std::error_code create_private_folders(const fs::path& folder) {
  if (folder.empty()) return std::make_error_code(std::errc::invalid_argument);
  // The missing folders, innermost first, up to the first one that exists.
  std::vector<fs::path> missing;
  for (fs::path at = folder.lexically_normal(); !at.empty();) {
    if (at.filename().empty()) at = at.parent_path();  // a trailing separator
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
      break;
    }
    if (errno != ENOENT) return {errno, std::generic_category()};
    missing.push_back(at);
    fs::path parent = at.parent_path();
    if (parent == at) break;
    at = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  }
  return {};
}

std::error_code create_private_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return errno == EEXIST ? std::error_code() : std::error_code(errno, std::generic_category());
  ::close(fd);
  return {};
}

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Every byte of `from` (read from its start) into `to`.
std::error_code copy_contents(int from, int to) {
  std::vector<char> buffer(1 << 16);
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(from, buffer.data(), buffer.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return {};
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      done += w;
    }
    at += n;
  }
}

// Whether the open entry `fd` still gives the group or the others a right after a chmod that
// took them: a file system mounted with fixed modes (ntfs-3g, vfat with uid=, gid=, umask=) lets
// chmod succeed and keeps the mode it shows.
std::error_code mode_kept_open(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return last_error();
  return (st.st_mode & 077) != 0 ? std::make_error_code(std::errc::operation_not_supported) : std::error_code();
}

// A private copy of the open file `fd` (its bytes and times) put in place of `path`: a new file
// beside it, renamed over it once whole.
std::error_code replace_with_private_copy(const fs::path& path, int fd, const struct stat& st) {
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".private-XXXXXX")).string();
  const int copy = ::mkostemp(temp.data(), O_CLOEXEC);
  if (copy < 0) return last_error();
  std::error_code ec;
  // fchmod, not the umask: a default ACL of the folder is closed by the mask this leaves.
  if (::fchmod(copy, kPrivateFileMode) != 0) ec = last_error();
  if (!ec) ec = mode_kept_open(copy);
  if (!ec) ec = copy_contents(fd, copy);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (!ec && ::futimens(copy, times) != 0) ec = last_error();
  if (!ec && ::fsync(copy) != 0) ec = last_error();
  if (::close(copy) != 0 && !ec) ec = last_error();
  if (!ec && ::rename(temp.c_str(), path.c_str()) != 0) ec = last_error();
  if (ec) ::unlink(temp.c_str());
  return ec;
}

}  // namespace

std::expected<bool, std::error_code> make_private(const fs::path& path) {
  // Opened without following a last link: the entry whose owner and kind were checked is the one
  // changed (a folder through this descriptor) or copied (a file).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP) return false;
    return std::unexpected(last_error());
  }
  struct stat st {};
  std::expected<bool, std::error_code> out = false;
  if (::fstat(fd, &st) != 0) {
    out = std::unexpected(last_error());
  } else if ((S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
    // A reader that opened a file before keeps what it opened, whatever its mode becomes: a file
    // gets a new private copy in its place, and what is written from now on goes there.
    const std::error_code ec = S_ISDIR(st.st_mode) ? (::fchmod(fd, kPrivateFolderMode) == 0 ? mode_kept_open(fd) : last_error())
                                                    : replace_with_private_copy(path, fd, st);
    if (ec) {
      out = std::unexpected(ec);
    } else {
      out = true;
    }
  }
  ::close(fd);
  return out;
}

bool open_to_others(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH)) != 0;
}

}  // namespace qv::platform
