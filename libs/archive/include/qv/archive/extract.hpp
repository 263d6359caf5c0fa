#pragma once
// Unpacking an opened package into a folder: everything goes into a temporary sibling folder,
// is counted against the declared sizes, hashed, made read-only and moved into place in one step.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "qv/archive/error.hpp"
#include "qv/archive/package.hpp"

namespace qv::archive {

struct ExtractedFile {
  std::string path;    // safe path, "/"-separated, relative to the destination
  std::string sha256;  // lower-case hexadecimal
  std::uint64_t size = 0;

  bool operator==(const ExtractedFile&) const = default;
};

struct ExtractedPackage {
  std::vector<ExtractedFile> files;  // sorted by path, byte order
  std::uint64_t total_bytes = 0;
};

inline constexpr std::size_t kCopyChunkBytes = 262144;

// Runs on the calling thread, entry after entry. `cancel` may be null; a raised flag is seen
// before the next entry or the next 256 KiB chunk.
ArchiveResult<ExtractedPackage> extract_package(const OpenedPackage& package,
                                                const std::filesystem::path& destination,
                                                const std::atomic<bool>* cancel);

// Removes a folder with everything in it without following links; a missing folder is success.
// A link given as `path` is removed itself, its target untouched.
std::error_code remove_folder_tree(const std::filesystem::path& path);

// Removes the write permission of every file below `path` (links are skipped, never followed).
std::error_code mark_tree_read_only(const std::filesystem::path& path);

// Gives the owner write permission again on every folder and file below `path` (links skipped).
// Folders are included because here a folder's own permission, not its files', decides whether
// the entries in it can be removed.
std::error_code clear_tree_read_only(const std::filesystem::path& path);

namespace testing {
// Called on the extracting thread after every written chunk with the bytes written so far, before
// the caller's cancel flag is looked at (nullptr removes it).
void set_chunk_hook(std::function<void(std::uint64_t)> hook);
}  // namespace testing

}  // namespace qv::archive
