#pragma once
// Small file helpers of the game library.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qv::game::detail {

// The most a store's own file (a Steam library list or app manifest, an Epic manifest; a few
// kilobytes each in practice) is read to when another user of the computer could write it.
inline constexpr std::size_t kMaxSharedStoreFileBytes = 16u << 20;

// The whole file when it is a readable regular file (links followed); none otherwise, and none
// past kMaxSharedStoreFileBytes when a user other than this one (or root) could change it.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

bool is_directory(const std::filesystem::path& path);       // links followed, errors are false
bool is_regular_file(const std::filesystem::path& path);    // links followed, errors are false
bool is_real_file(const std::filesystem::path& path);       // not a link

// `path` without `folder` in front, compared component by component; none when it is not below.
std::optional<std::filesystem::path> strip_folder(const std::filesystem::path& path,
                                                  const std::filesystem::path& folder);
// Whether `path` is `folder` or lies below it, component by component (nothing is resolved).
inline bool begins_with(const std::filesystem::path& path, const std::filesystem::path& folder) {
    return strip_folder(path, folder).has_value();
}

}  // namespace qv::game::detail
