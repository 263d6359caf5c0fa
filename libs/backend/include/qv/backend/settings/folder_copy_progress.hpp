#pragma once
// A folder tree copied to a new place with byte progress: the copy of the data-folder move and the
// cross-volume road of the library-folder move.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>

#include "qv/backend/shared/app_error.hpp"

namespace qv::backend {

using FolderCopyProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;
// Entries left out of a copy, by their path relative to the source; a folder left out is not entered.
using FolderCopySkip = std::function<bool(const std::filesystem::path& relative)>;

// Copies every file under `source` (real folders are entered; files and links are the entries to
// copy) to the same relative path under `target`, making the missing folders on the way. After
// each one `progress` hears the bytes copied so far and the bytes of all of them (at least 1).
// The total, or the first failure (an I/O error as app_error_from_io makes it); what was copied
// before a failure stays for the caller to remove.
std::expected<std::uint64_t, AppError> copy_folder_with_progress(const std::filesystem::path& source,
                                                                 const std::filesystem::path& target,
                                                                 const FolderCopyProgress& progress,
                                                                 const FolderCopySkip& skip = {});

}  // namespace qv::backend
