// Folder walks that never follow links: removal and the read-only marking of extracted trees.

#include "archive_names.hpp"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix_file.hpp"
#include "qv/archive/extract.hpp"

namespace qv::archive {

using detail::kDirFlags;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Calls `each(name)` for every name in the open folder but "." and "..", stopping at the first error.
template <typename Each>
std::error_code for_each_name(int dirfd, Each&& each) {
  const int dup_fd = ::dup(dirfd);
  if (dup_fd < 0) return last_error();
  DIR* dir = ::fdopendir(dup_fd);
  if (dir == nullptr) {
    const auto ec = last_error();
    ::close(dup_fd);
    return ec;
  }
  std::error_code result;
  while (true) {
    errno = 0;
    const dirent* ent = ::readdir(dir);
    if (ent == nullptr) {
      if (errno != 0) result = last_error();
      break;
    }
    if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
    if (auto ec = each(ent->d_name)) {
      result = ec;
      break;
    }
  }
  ::closedir(dir);
  return result;
}

// Calls `visit(dirfd, name, st)` for every entry below the open folder, descending into folders
// (after the visit) and skipping links.
template <typename Visit>
std::error_code walk(int dirfd, Visit& visit) {
  return for_each_name(dirfd, [&](const char* name) -> std::error_code {
    struct stat st {};
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
    if (S_ISLNK(st.st_mode)) return {};
    if (auto ec = visit(dirfd, name, st)) return ec;
    if (!S_ISDIR(st.st_mode)) return {};
    detail::Fd child(::openat(dirfd, name, kDirFlags));
    if (!child) return last_error();
    return walk(child.get(), visit);
  });
}

template <typename Visit>
std::error_code walk_path(const std::filesystem::path& path, Visit visit) {
  detail::Fd root(::open(path.c_str(), kDirFlags));
  if (!root) return last_error();
  return walk(root.get(), visit);
}

// Removes `name` inside `dirfd`, recursively for folders, never following links.
std::error_code remove_at(int dirfd, const char* name) {
  if (::unlinkat(dirfd, name, 0) == 0) return {};
  if (errno != EISDIR && errno != EPERM) return last_error();
  detail::Fd dir(::openat(dirfd, name, kDirFlags));
  if (!dir) return last_error();
  if (auto ec = for_each_name(dir.get(), [&](const char* child) { return remove_at(dir.get(), child); })) return ec;
  if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0) return last_error();
  return {};
}

std::error_code remove_once(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return last_error();
  if (!S_ISDIR(st.st_mode)) {
    if (S_ISLNK(st.st_mode)) return ::unlink(path.c_str()) == 0 ? std::error_code{} : last_error();
    return std::make_error_code(std::errc::not_a_directory);
  }
  const auto parent = path.parent_path();
  detail::Fd parent_fd(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd) return last_error();
  const auto name = path.filename();
  if (name.empty() || name == "." || name == "..") return std::make_error_code(std::errc::invalid_argument);
  return remove_at(parent_fd.get(), name.c_str());
}

}  // namespace

std::error_code remove_folder_tree(const std::filesystem::path& path) {
  std::filesystem::path target = path;
  // "a/b/" names the folder b.
  while (target.has_relative_path() && target.filename().empty()) target = target.parent_path();
  auto first = remove_once(target);
  if (!first || first == std::errc::no_such_file_or_directory) return {};
  if (auto ec = clear_tree_read_only(target)) return ec;
  return remove_once(target);
}

std::error_code mark_tree_read_only(const std::filesystem::path& path) {
  return walk_path(path, [](int dirfd, const char* name, const struct stat& st) -> std::error_code {
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) return {};
    if (::fchmodat(dirfd, name, st.st_mode & 07555, 0) != 0) return last_error();
    return {};
  });
}

std::error_code clear_tree_read_only(const std::filesystem::path& path) {
  struct stat root {};
  if (::lstat(path.c_str(), &root) == 0 && S_ISDIR(root.st_mode) && (root.st_mode & 0200) == 0) {
    if (::chmod(path.c_str(), (root.st_mode & 07777) | 0700) != 0) return last_error();
  }
  return walk_path(path, [](int dirfd, const char* name, const struct stat& st) -> std::error_code {
    const bool dir = S_ISDIR(st.st_mode);
    if (!(dir || S_ISREG(st.st_mode))) return {};
    const mode_t want = (st.st_mode & 07777) | (dir ? 0700 : 0200);
    if (want == (st.st_mode & 07777)) return {};
    if (::fchmodat(dirfd, name, want, 0) != 0) return last_error();
    return {};
  });
}

}  // namespace qv::archive
