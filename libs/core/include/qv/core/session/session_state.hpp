#pragma once
// The sign-in state that the core reports to everyone, the session's time limits and the access
// token set kept in memory.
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

enum class SignInMethod : std::uint8_t { Loopback, Deeplink, Device };

// "loopback", "deeplink", "device".
std::string_view sign_in_method_name(SignInMethod method);

namespace session_state {
struct SignedOut {
  friend bool operator==(const SignedOut&, const SignedOut&) = default;
};
struct SigningIn {
  SignInMethod method = SignInMethod::Loopback;
  std::optional<std::string> user_code;
  std::optional<std::string> verification_uri;
  friend bool operator==(const SigningIn&, const SigningIn&) = default;
};
struct NeedsProfile {
  AuthUser user;
  friend bool operator==(const NeedsProfile&, const NeedsProfile&) = default;
};
struct SignedIn {
  AuthUser user;
  friend bool operator==(const SignedIn&, const SignedIn&) = default;
};
struct OfflineGrace {
  AuthUser user;
  platform::TimePoint until{};
  friend bool operator==(const OfflineGrace&, const OfflineGrace&) = default;
};
struct Expired {
  std::optional<AuthUser> user;
  friend bool operator==(const Expired&, const Expired&) = default;
};
}  // namespace session_state

using SessionState = std::variant<session_state::SignedOut, session_state::SigningIn, session_state::NeedsProfile,
                                  session_state::SignedIn, session_state::OfflineGrace, session_state::Expired>;

// Needs-profile for a user without a handle, signed-in for one with a handle.
SessionState state_for_user(AuthUser user);
// The user of needs-profile, signed-in, offline grace and (when it has one) expired.
std::optional<AuthUser> user_of_state(const SessionState& state);
// "signedOut", "signingIn", ...
std::string_view session_state_name(const SessionState& state);

using SessionDuration = std::chrono::nanoseconds;

struct SessionLimits {
  SessionDuration offline_grace = std::chrono::days(14);
  SessionDuration inactivity = std::chrono::days(30);
  SessionDuration maximum_length = std::chrono::days(180);
  std::uint32_t token_refresh_percent = 80;  // above 100 acts as 100
};

// The identity provider's token set; in memory only.
struct CachedToken {
  SecretText access_token;
  SecretText refresh_token;
  platform::TimePoint issued_at{};
  platform::TimePoint expires_at{};
  friend bool operator==(const CachedToken&, const CachedToken&) = default;
};

// Whether `limit` has passed between `from` and `now` (a difference equal to the limit has).
// Never overflows: a time too far in the past counts as reached.
bool limit_reached(platform::TimePoint now, platform::TimePoint from, SessionDuration limit);

// Whether the maximum length or the inactivity limit has ended the session at `now`.
bool session_out_of_time(const StoredSession& session, platform::TimePoint now, const SessionLimits& limits);

// The state of a session that cannot be renewed now: offline grace until lastRefreshOkAt + grace
// while within all three limits, else expired.
SessionState offline_state(const StoredSession& session, platform::TimePoint now, const SessionLimits& limits);

// The token's refresh point: issuedAt + lifetime * min(percent, 100) / 100, to the nanosecond.
platform::TimePoint refresh_point(const CachedToken& token, const SessionLimits& limits);
bool needs_refresh(const CachedToken& token, platform::TimePoint now, const SessionLimits& limits);

}  // namespace qv::core
