#pragma once
// The account check after a sign-in and at start: an account left without a handle (needsProfile)
// may have completed its profile elsewhere, on the web site for example. Then the web service's
// "/v1/me" lists a profile, and a renewal of the session takes the handle up (signedIn).
#include <optional>

#include <asio/awaitable.hpp>

#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/core/session/session_state.hpp"
#include "qv/core_types/common/error.hpp"

namespace qv::backend {

// Only in needsProfile: GET "/v1/me"; with a profile in the answer, one renewal of the session.
// Never fails: an unreadable or refused answer is the debug line "GET /v1/me: {}", a failed
// renewal the warning "session refresh after /v1/me failed: {}". Nothing in recovery mode.
asio::awaitable<void> load_me_with_refresh(RealBackendHandle backend);

// The failure behind the state a forced renewal of the session ended in: none when it ended
// signed in (with or without a profile); offline for offline grace; not signed in otherwise. The
// session's renewal reports no error of its own, only the state it leaves, so the warnings that
// quote "the core error's text" quote this one.
std::optional<core_types::CoreError> renewal_failure(const core::SessionState& outcome);

}  // namespace qv::backend
