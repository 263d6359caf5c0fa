#pragma once
// Checks of a folder the user picked as the new home of a data or library folder, and the
// measure of what a move would copy.
#include <cstdint>
#include <expected>
#include <filesystem>

#include "qv/backend/shared/app_error.hpp"

namespace qv::backend {

// A target must be absolute (VALIDATION "Pick a folder (an absolute path)."), outside the current
// folder, compared as texts with "\" turned into "/" and a trailing "/" dropped, letter case
// included, and again with links resolved, so that a link into the current folder is no way around
// it (VALIDATION "Pick a folder outside the current data folder.") and, when it exists, an
// empty folder that can be listed (CONFLICT "The target folder must be empty."). A target whose
// file information cannot be read, in practice one that does not exist yet, passes: the move makes
// it. The library-folder check uses it too, after its own refusal of a target nested with the
// current library folder.
std::expected<void, AppError> check_data_dir_target(const std::filesystem::path& current,
                                                    const std::filesystem::path& target);

// The checks of a data-folder move's target: check_data_dir_target, then the folder rule of a data
// folder (shell_core::unsafe_data_folder), which the next start would hold it to: PERMISSION_DENIED
// with the rule's text, before anything is copied.
std::expected<void, AppError> check_data_dir_move_target(const std::filesystem::path& current,
                                                         const std::filesystem::path& target);

// The sizes of all files under a folder, not entering linked folders (a link counts its own size).
// Entries that cannot be read count nothing; a folder that cannot be listed gives 0.
std::uint64_t folder_size(const std::filesystem::path& folder);

// Deletes a folder with everything in it; the bytes its files took. A folder that does not exist
// gives 0. A removal that fails part way is logged as the warning "couldn't clear {}: {}" and
// counts what is gone. Never fails.
std::uint64_t clear_folder(const std::filesystem::path& folder);

}  // namespace qv::backend
