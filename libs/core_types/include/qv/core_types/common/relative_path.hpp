#pragma once
// A relative path text of a launch record (either separator) as a path of this system.
#include <filesystem>
#include <string_view>

#include "qv/core_types/common/paths.hpp"

namespace qv::core_types {

// rebuild_windows_path under the name the game layer gives it.
inline std::filesystem::path normalize_relative_path(std::string_view text) { return rebuild_windows_path(text); }

}  // namespace qv::core_types
