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

bool open_to_others(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH)) != 0;
}

}  // namespace qv::platform
