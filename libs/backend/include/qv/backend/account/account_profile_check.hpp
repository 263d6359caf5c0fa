#pragma once
// The account check after a sign-in and at start: an account left without a handle (needsProfile)
// may have completed its profile elsewhere, on the web site for example. Then the web service's
// "/v1/me" lists a profile, and a renewal of the session takes the handle up (signedIn).
#include <asio/awaitable.hpp>

#include "qv/backend/real_backend/real_backend.hpp"

namespace qv::backend {

// Only in needsProfile: GET "/v1/me"; with a profile in the answer, one renewal of the session.
// Never fails: an unreadable or refused answer is the debug line "GET /v1/me: {}", a failed
// renewal the warning "session refresh after /v1/me failed: {}" with the identity provider's error.
// Nothing in recovery mode.
asio::awaitable<void> load_me_with_refresh(RealBackendHandle backend);

}  // namespace qv::backend
