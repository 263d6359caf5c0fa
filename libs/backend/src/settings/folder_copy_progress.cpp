#include "qv/backend/settings/folder_copy_progress.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "qv/backend/shared/app_error_conversions.hpp"

namespace qv::backend {

namespace fs = std::filesystem;

std::expected<std::uint64_t, AppError> copy_folder_with_progress(const fs::path& source, const fs::path& target,
                                                                 const FolderCopyProgress& progress,
                                                                 const FolderCopySkip& skip) {
  struct Entry {
    fs::path path;
    std::uint64_t size = 0;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  fs::recursive_directory_iterator it(source, fs::directory_options::none, ec);
  if (ec) return std::unexpected(app_error_from_io(ec));
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(app_error_from_io(ec));
    if (skip && skip(it->path().lexically_relative(source))) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    const bool known = ::lstat(it->path().c_str(), &st) == 0;
    if (known && S_ISDIR(st.st_mode)) continue;  // entered by the walk; made when a file needs it
    entries.push_back({it->path(), known ? static_cast<std::uint64_t>(st.st_size) : 0});
  }
  if (ec) return std::unexpected(app_error_from_io(ec));

  std::uint64_t total = 0;
  for (const auto& entry : entries) total += entry.size;
  total = std::max<std::uint64_t>(total, 1);

  std::uint64_t copied = 0;
  for (const auto& entry : entries) {
    const fs::path relative = entry.path.lexically_relative(source);
    if (relative.empty() || *relative.begin() == "..") {
      return std::unexpected(AppError{ErrorCode::Internal, "prefix not found", std::nullopt});
    }
    const fs::path destination = target / relative;
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return std::unexpected(app_error_from_io(ec));
    // A link is copied as a link: the sizes compared after a library-folder move count a link as
    // its own size, so a copy of what it points at would fail every move of a folder holding one.
    if (fs::is_symlink(fs::symlink_status(entry.path, ec))) {
      const fs::path link = fs::read_symlink(entry.path, ec);
      if (!ec) fs::create_symlink(link, destination, ec);
    } else {
      fs::copy_file(entry.path, destination, fs::copy_options::overwrite_existing, ec);
    }
    if (ec) return std::unexpected(app_error_from_io(ec));
    copied += entry.size;
    if (progress) progress(copied, total);
  }
  return total;
}

}  // namespace qv::backend
