#pragma once
// Comparing folders as folders. Two paths name the same folder when their comparison keys are equal
// (paths.hpp), or when they reach the same folder of the same device: a symbolic link, a bind
// mount or a case-insensitive file system (vfat, exFAT, ext4 with casefold) gives one folder
// another name that the text alone does not show. These look at the file system (stat, and links
// resolved); a path that does not exist is compared by its text and by the folders above it that
// do.

#include <filesystem>

namespace qv::core_types {

// True when the two paths have the same comparison key, or both exist and are the same file or
// folder (device and inode).
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// True when the two paths are the same folder or one lies inside the other: by their comparison
// keys (paths_nested), or when one of them, or a folder above it once its links are resolved, is
// the same folder as the other.
bool folders_nested(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace qv::core_types
