#include "qv/archive/extract.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix_file.hpp"
#include "qv/archive/hash.hpp"
#include "qv/archive/zip/zip_reader.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/platform/log.hpp"
#include "sha256.hpp"
#include "archive_names.hpp"

namespace qv::archive {

using detail::kDirFlags;
using detail::shown;

namespace {

std::mutex g_chunk_hook_mutex;
std::function<void(std::uint64_t)> g_chunk_hook;

void chunk_written(std::uint64_t written) {
  std::lock_guard lock(g_chunk_hook_mutex);
  if (g_chunk_hook) g_chunk_hook(written);
}

ArchiveError io_at(const std::filesystem::path& p, int err) { return ArchiveError::io(shown(p), errno_code(err)); }

// Drops trailing separators so that "a/b/" names b, as "a/b" does.
std::filesystem::path without_trailing_separators(const std::filesystem::path& p) {
  std::string text = p.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Opens (creating where missing) the folder `rel` below the root folder, one segment at a time,
// never following a link. Keeps the last folder open for the next entry.
class FolderMaker {
 public:
  FolderMaker(int root_fd, std::filesystem::path root) : root_fd_(root_fd), root_(std::move(root)) {}

  // `rel` is a safe "/"-separated path ("" for the root itself).
  ArchiveResult<int> open(std::string_view rel) {
    if (rel.empty()) return root_fd_;
    if (cached_ && cached_path_ == rel) return cached_.get();
    detail::Fd current;
    int at = root_fd_;
    std::size_t start = 0;
    while (start <= rel.size()) {
      std::size_t slash = rel.find('/', start);
      if (slash == std::string_view::npos) slash = rel.size();
      const std::string segment(rel.substr(start, slash - start));
      // A failure names the folder asked for, whichever of its ancestors it met.
      if (::mkdirat(at, segment.c_str(), 0755) != 0 && errno != EEXIST) {
        return std::unexpected(io_at(root_ / std::string(rel), errno));
      }
      detail::Fd next(::openat(at, segment.c_str(), kDirFlags));
      if (!next) return std::unexpected(io_at(root_ / std::string(rel), errno));
      current = std::move(next);
      at = current.get();
      start = slash + 1;
    }
    cached_ = std::move(current);
    cached_path_ = std::string(rel);
    return cached_.get();
  }

 private:
  int root_fd_;
  std::filesystem::path root_;
  detail::Fd cached_;
  std::string cached_path_;
};

// The extraction's own cancel flag, raised from the caller's after each written chunk.
struct Cancel {
  explicit Cancel(const std::atomic<bool>* caller_flag) : caller(caller_flag) {}

  const std::atomic<bool>* caller;
  std::atomic<bool> own{false};
  std::uint64_t total = 0;  // bytes written by this extraction

  bool raised() const { return own.load(std::memory_order_relaxed); }
  void poll() {
    if (caller != nullptr && caller->load(std::memory_order_relaxed)) own.exchange(true, std::memory_order_relaxed);
  }
};

ArchiveResult<ExtractedFile> write_file(const OpenedPackage& package, const PackageEntry& entry, FolderMaker& folders,
                                        const std::filesystem::path& temp, std::vector<std::byte>& buffer,
                                        Cancel& cancel) {
  const std::string_view path = entry.path;
  const std::size_t slash = path.rfind('/');
  const std::string_view parent = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
  const std::string leaf(slash == std::string_view::npos ? path : path.substr(slash + 1));
  const std::filesystem::path file_path = temp / entry.path;

  auto dirfd = folders.open(parent);
  if (!dirfd) return std::unexpected(dirfd.error());
  // Created read-only from the start; the descriptor still writes.
  detail::Fd out(::openat(*dirfd, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444));
  if (!out) return std::unexpected(io_at(file_path, errno));
  auto stream = package.open_entry(entry.index);
  if (!stream) return std::unexpected(ArchiveError::invalid_zip(stream.error()));

  detail::Sha256 sha;
  std::uint64_t written = 0;
  while (true) {
    if (cancel.raised()) return std::unexpected(archive_error::Cancelled{});
    auto n = stream->read(buffer);
    if (!n) return std::unexpected(ArchiveError::invalid_zip(fmt::format("{}: {}", entry.path, n.error().message())));
    if (*n == 0) break;
    if (*n > entry.size - written) return std::unexpected(archive_error::SizeMismatch{entry.path});
    const std::span<const std::byte> chunk(buffer.data(), *n);
    if (auto ec = detail::write_all(out.get(), chunk)) return std::unexpected(ArchiveError::io(shown(file_path), ec));
    sha.update(chunk);
    written += *n;
    chunk_written(cancel.total += *n);
    cancel.poll();
  }
  if (written != entry.size) return std::unexpected(archive_error::SizeMismatch{entry.path});
  if (auto ec = out.close()) return std::unexpected(ArchiveError::io(shown(file_path), ec));
  return ExtractedFile{entry.path, to_hex(sha.finish()), written};
}

// Writes every entry below the open folder `temp`, in the package's order, through one buffer.
ArchiveResult<std::vector<ExtractedFile>> write_entries(const OpenedPackage& package, const std::filesystem::path& temp,
                                                        Cancel& cancel) {
  detail::Fd root(::open(temp.c_str(), kDirFlags));
  if (!root) return std::unexpected(io_at(temp, errno));
  FolderMaker folders(root.get(), temp);
  std::vector<std::byte> buffer(kCopyChunkBytes);
  std::vector<ExtractedFile> files;
  files.reserve(package.entries().size());
  for (const PackageEntry& entry : package.entries()) {
    if (cancel.raised()) return std::unexpected(archive_error::Cancelled{});
    if (entry.is_dir) {
      if (auto dir = folders.open(entry.path); !dir) return std::unexpected(dir.error());
      continue;
    }
    auto file = write_file(package, entry, folders, temp, buffer, cancel);
    if (!file) return std::unexpected(file.error());
    files.push_back(std::move(*file));
  }
  return files;
}

}  // namespace

ArchiveResult<ExtractedPackage> extract_package(const OpenedPackage& package, const std::filesystem::path& destination,
                                                const std::atomic<bool>* cancel_flag) {
  const std::filesystem::path dest = without_trailing_separators(destination);
  // A root has no parent to hold the temporary folder (checked first: a root always exists).
  if (dest.empty() || dest == dest.root_path()) {
    return std::unexpected(ArchiveError::invalid_input("destination has no parent"));
  }
  struct stat st {};
  if (::lstat(dest.c_str(), &st) == 0) return std::unexpected(archive_error::DestinationExists{shown(destination)});
  const std::filesystem::path parent = dest.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(ArchiveError::io(shown(parent), ec));
  }
  const std::filesystem::path name = dest.filename();
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(ArchiveError::invalid_input("destination has no name"));
  }

  // A folder left by an earlier run of this process under the same name is removed first.
  const std::filesystem::path temp =
      parent / fmt::format(".{}.partial-{}", core_types::path_to_string_lossy(name), ::getpid());
  if (::lstat(temp.c_str(), &st) == 0) {
    if (auto ec = remove_folder_tree(temp)) return std::unexpected(ArchiveError::io(shown(temp), ec));
  }
  if (::mkdir(temp.c_str(), 0755) != 0) return std::unexpected(io_at(temp, errno));

  Cancel cancel{cancel_flag};
  auto files = write_entries(package, temp, cancel);
  if (!files) {
    if (auto ec = remove_folder_tree(temp)) {
      platform::log_warn("qv_archive::read", "failed to clean up partial extraction",
                         {{"path", shown(temp)}, {"error", ec.message()}});
    }
    return std::unexpected(files.error());
  }
  if (auto ec = mark_tree_read_only(temp)) {
    (void)remove_folder_tree(temp);
    return std::unexpected(ArchiveError::io(shown(temp), ec));
  }
  // Never replace a folder that appeared meanwhile: that is a failed rename like any other, as
  // Windows' move fails there, where a plain Linux rename would replace an empty folder.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) != 0) {
    const int err = errno;
    (void)remove_folder_tree(temp);
    return std::unexpected(io_at(destination, err));
  }

  std::sort(files->begin(), files->end(),
            [](const ExtractedFile& a, const ExtractedFile& b) { return a.path < b.path; });
  ExtractedPackage result;
  for (const auto& f : *files) result.total_bytes += f.size;
  result.files = std::move(*files);
  return result;
}

namespace testing {
void set_chunk_hook(std::function<void(std::uint64_t)> hook) {
  std::lock_guard lock(g_chunk_hook_mutex);
  g_chunk_hook = std::move(hook);
}
}  // namespace testing

}  // namespace qv::archive
