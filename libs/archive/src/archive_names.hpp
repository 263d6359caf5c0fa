#pragma once
// Small names shared by the archive sources: the manifest's file name, the flags for opening a
// folder without following links, and the path text that goes into errors.
#include <filesystem>
#include <string>
#include <string_view>

#include <fcntl.h>

#include "qv/core_types/common/paths.hpp"

namespace qv::archive::detail {

inline constexpr std::string_view kManifestName = "quorvel.json";
inline constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

inline std::string shown(const std::filesystem::path& p) { return core_types::path_to_string_lossy(p); }

}  // namespace qv::archive::detail
