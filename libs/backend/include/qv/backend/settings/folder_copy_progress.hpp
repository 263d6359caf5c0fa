#pragma once
// A folder tree copied to a new place with byte progress: the copy of the data-folder move and the
// cross-volume road of the library-folder move.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>

#include "qv/backend/shared/app_error.hpp"
#include "qv/core/library/folder_copy.hpp"

namespace qv::backend {

using FolderCopyProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Copies every file under `source` that `options.skip` leaves in into `target`, each one checked
// against its original once all are copied. `progress` hears, after each file copied, the bytes
// copied so far and the bytes to copy in all (at least 1); the check that follows reports nothing.
// The total, or the copy's error (the copy takes back what it made); after a copy that went
// through, what it made is in `made` when given.
std::expected<std::uint64_t, AppError> copy_folder_with_progress(const std::filesystem::path& source,
                                                                 const std::filesystem::path& target,
                                                                 const FolderCopyProgress& progress,
                                                                 const core::FolderCopyOptions& options = {},
                                                                 core::FolderCopy* made = nullptr);

}  // namespace qv::backend
