#include "qv/platform/system/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

std::expected<bool, std::error_code> make_private(const fs::path& path) {
  // Opened without following a last link, and changed through that descriptor: the entry whose
  // owner and kind were checked is the one changed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP) return false;
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  struct stat st {};
  std::expected<bool, std::error_code> out = false;
  if (::fstat(fd, &st) != 0) {
    out = std::unexpected(std::error_code(errno, std::generic_category()));
  } else if ((S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
    const mode_t mode = S_ISDIR(st.st_mode) ? kPrivateFolderMode : kPrivateFileMode;
    if (::fchmod(fd, mode) == 0) {
      out = true;
    } else {
      out = std::unexpected(std::error_code(errno, std::generic_category()));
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
