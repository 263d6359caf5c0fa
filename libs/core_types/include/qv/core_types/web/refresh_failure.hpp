#pragma once
// Whether a failed renewal of the sign-in session ends the session or only failed this time.
#include <cstdint>

#include "qv/core_types/common/error.hpp"

namespace qv::core_types {

enum class RefreshFailure : std::uint8_t { SessionOver, Transient };

// NotSignedIn, or a platform error with status 400, 401 or 403 whose code is "user_banned",
// "session_revoked", "invalid_grant" or "invalid_token": the session is over. Anything else
// (other statuses, no or another code, offline, bad answers) is transient.
RefreshFailure classify_refresh_error(const CoreError& error);

}  // namespace qv::core_types
