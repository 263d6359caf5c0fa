#pragma once
// Helpers of the sign-in state (its states and the session's time limits are in
// session_records.hpp) and the access token set kept in memory.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qv/core/session/session_records.hpp"
#include "qv/core_types/common/secret_text.hpp"
#include "qv/platform/time.hpp"

namespace qv::core {

using namespace qv::core_types;

// Needs-profile for a user without a handle, signed-in for one with a handle.
SessionState state_for_user(AuthUser user);
// The user of needs-profile, signed-in, offline grace and (when it has one) expired.
std::optional<AuthUser> user_of_state(const SessionState& state);
// "signedOut", "signingIn", ...
std::string_view session_state_name(const SessionState& state);

// The identity provider's token set; in memory only.
struct CachedToken {
  SecretText access_token;
  SecretText refresh_token;
  platform::TimePoint issued_at{};
  platform::TimePoint expires_at{};

  // Whether `now` has reached the refresh point (refresh_point below).
  bool needs_refresh(platform::TimePoint now, const SessionLimits& limits) const;

  friend bool operator==(const CachedToken&, const CachedToken&) = default;
};

// Whether `limit` has passed between `from` and `now` (a difference equal to the limit has).
// Never overflows: a time too far in the past counts as reached.
bool limit_reached(platform::TimePoint now, platform::TimePoint from, SessionDuration limit);

// Whether the maximum length or the inactivity limit has ended the session at `now`.
bool session_out_of_time(const StoredSession& session, platform::TimePoint now, const SessionLimits& limits);

// The token's refresh point: issuedAt + lifetime * min(percent, 100) / 100, to the nanosecond.
platform::TimePoint refresh_point(const CachedToken& token, const SessionLimits& limits);

}  // namespace qv::core
