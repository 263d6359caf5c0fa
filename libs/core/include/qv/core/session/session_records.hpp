#pragma once
// The sign-in states the core reports to everyone, the session's time limits, and the sign-in
// session as the credential store keeps it (entry "quorvel.session"): the signed-in
// user and the session's refresh token with its times, read from and written to compact JSON.
//
// The refresh token is a SecretText: every formatted form of a session or a token shows
// "<redacted>", and the readers here never quote a string of the stored text in their errors, so
// neither a log line nor a reading error can carry the token.
#include <fmt/core.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qv/core_types/common/secret_text.hpp"
#include "qv/platform/json/reader.hpp"
#include "qv/platform/time.hpp"

namespace qv::core {

using namespace qv::core_types;

inline constexpr std::string_view kSessionSecretKey = "quorvel.session";

// The roles a stored session may carry. The session's own record names three (creator, moderator,
// admin); the rule for the core's stored records names a fourth, "tester", and a session carrying
// it is read as well: refused, it would count as unreadable and sign the player out. The account
// calls keep only the three (account_role.hpp), and the page's record, which takes the three, is
// written without "tester".
enum class UserRole : std::uint8_t { Creator, Moderator, Admin, Tester };

// "creator", "moderator", "admin", "tester".
std::string_view user_role_name(UserRole role);

struct AuthUser {
  std::string id;
  std::string email;
  std::optional<std::string> handle;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  std::vector<UserRole> roles;
  friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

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

// The core's sign-in state; the page's sign-in records know it as CoreAuthState.
using SessionState = std::variant<session_state::SignedOut, session_state::SigningIn, session_state::NeedsProfile,
                                  session_state::SignedIn, session_state::OfflineGrace, session_state::Expired>;
using CoreAuthState = SessionState;

using SessionDuration = std::chrono::nanoseconds;

struct SessionLimits {
  SessionDuration offline_grace = std::chrono::days(14);
  SessionDuration inactivity = std::chrono::days(30);
  SessionDuration maximum_length = std::chrono::days(180);
  std::uint32_t token_refresh_percent = 80;  // above 100 acts as 100
};

struct StoredSession {
  AuthUser user;
  SecretText refresh_token;
  platform::TimePoint signed_in_at{};
  platform::TimePoint last_refresh_ok_at{};
  platform::TimePoint last_active_at{};

  // The state of a session that cannot be renewed now: offline grace until lastRefreshOkAt + grace
  // while within all three limits, else expired.
  SessionState offline_state(platform::TimePoint now, const SessionLimits& limits) const;

  friend bool operator==(const StoredSession&, const StoredSession&) = default;
};

// Readers of the stored text; errors never quote a string value of the text.
json::Result<StoredSession> read_stored_session(std::string_view text);
json::Result<AuthUser> read_auth_user(std::string_view text);

// Compact JSON: "user" {"id","email","handle","displayName","avatarUrl","roles"}, "refreshToken",
// "signedInAt", "lastRefreshOkAt", "lastActiveAt"; absent texts as null.
std::string write_stored_session(const StoredSession& session);
// The user's object alone, in the same form, appended to `out`.
void write_auth_user(const AuthUser& user, std::string& out);

}  // namespace qv::core
