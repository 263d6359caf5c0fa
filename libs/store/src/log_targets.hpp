// Log targets of the library database.
#pragma once

#include <string_view>

#include "qv/platform/log.hpp"

namespace qv::store {

inline constexpr std::string_view kTargetStore = "qv_store::store";
inline constexpr std::string_view kTargetRecovery = "qv_store::recovery";
inline constexpr std::string_view kTargetCoreRepo = "qv_store::core_repo";

}  // namespace qv::store
