#include "qv/backend/settings/folder_copy_progress.hpp"

#include <algorithm>
#include <utility>

namespace qv::backend {

namespace fs = std::filesystem;

std::expected<std::uint64_t, AppError> copy_folder_with_progress(const fs::path& source, const fs::path& target,
                                                                 const FolderCopyProgress& progress,
                                                                 const core::FolderCopyOptions& options,
                                                                 core::FolderCopy* made) {
  std::uint64_t total = 1;
  core::FolderCopyOptions with_progress = options;
  with_progress.copied = [&](std::uint64_t copied_bytes, std::uint64_t total_bytes) {
    total = std::max<std::uint64_t>(total_bytes, 1);
    if (progress) progress(std::min(total, copied_bytes), total);
  };
  auto copied = core::copy_and_verify_folder(source, target, {}, with_progress);
  if (!copied) return std::unexpected(AppError::from_core_error(std::move(copied.error())));
  if (made) *made = std::move(*copied);
  return total;
}

}  // namespace qv::backend
