#pragma once

#include <string>
#include <string_view>

#include "qv/core_types/common/error.hpp"

namespace qv::core_types {

inline constexpr std::size_t kMaxProfileNameChars = 64;

// Collapses white space runs to one blank and trims; refuses an empty or over-long name.
CoreResult<std::string> validate_profile_name(std::string_view name);

}  // namespace qv::core_types
