#include "qv/backend/settings/folder_copy_progress.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "qv/core_types/common/paths.hpp"

namespace qv::backend {

namespace fs = std::filesystem;

std::expected<std::uint64_t, AppError> copy_folder_with_progress(const fs::path& source, const fs::path& target,
                                                                 const FolderCopyProgress& progress,
                                                                 const core::FolderCopyOptions& options,
                                                                 core::FolderCopy* made) {
  std::unordered_map<std::string, std::uint64_t> sizes;
  std::uint64_t total_bytes = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path relative = it->path().lexically_relative(source);
    if (options.skip && options.skip(relative)) {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code size_ec;
    if (it->is_symlink(size_ec) || !it->is_regular_file(size_ec)) continue;
    const std::uint64_t size = it->file_size(size_ec);
    if (size_ec) continue;
    sizes.emplace(core_types::path_to_string_lossy(relative), size);
    total_bytes += size;
  }
  const std::uint64_t total = std::max<std::uint64_t>(total_bytes, 1);
  // The core's copy names each file twice: once copied (the first half of its reports), then once
  // checked. Only the copying moves the bytes on.
  std::uint64_t copied_bytes = 0;
  auto each_file = [&](std::uint64_t done, std::uint64_t reports, const std::string& file) {
    if (done * 2 > reports) return;
    if (auto found = sizes.find(file); found != sizes.end()) copied_bytes += found->second;
    if (progress) progress(std::min(total, copied_bytes), total);
  };
  auto copied = core::copy_and_verify_folder(source, target, each_file, options);
  if (!copied) return std::unexpected(AppError::from_core_error(std::move(copied.error())));
  if (made) *made = std::move(*copied);
  return total;
}

}  // namespace qv::backend
