#pragma once
// Copying a folder tree to a new place and checking the copy before anything relies on it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "qv/core_types/common/error.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"

namespace qv::core {

using namespace qv::core_types;

struct FolderCopy {
  std::vector<std::filesystem::path> created;  // files, links and folders made, in creation order
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

struct FolderCopyOptions {
  // Entries left out, given by their path relative to `from`; a folder left out is not entered.
  std::function<bool(const std::filesystem::path& relative)> skip;
  // Hears, after each file copied, the bytes copied so far and the bytes of every file to copy.
  std::function<void(std::uint64_t copied_bytes, std::uint64_t total_bytes)> copied;
};

// Copies every file, symbolic link (as a link) and folder below `from` into `to` (created when
// missing), then checks each copied file's size and SHA-256 against its original. An existing
// entry in `to` is never replaced. `from` is only read. On any failure everything made here is
// removed again. A missing `from` copies nothing. Progress counts each file twice: copied, then
// checked.
CoreResult<FolderCopy> copy_and_verify_folder(const std::filesystem::path& from, const std::filesystem::path& to,
                                              const ProgressFn& progress = {}, const FolderCopyOptions& options = {});

// Removes what a copy made, newest first; a folder is removed only when empty. Failures are
// logged as warnings.
void undo_folder_copy(const FolderCopy& copy);

namespace testing {
// Called before each file is copied; an error it gives fails the copy at that file (nullptr
// removes the hook).
void set_folder_copy_file_hook(std::function<std::error_code(const std::filesystem::path& from,
                                                             const std::filesystem::path& to)> hook);
}  // namespace testing

}  // namespace qv::core
