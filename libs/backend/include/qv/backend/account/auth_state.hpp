#pragma once
// The sign-in state as the page sees it: the answer of the sign-in commands and the payload of the
// "auth://state" event.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qv/core/session/session_records.hpp"

namespace qv::backend {

enum class SignInMethod : std::uint8_t { loopback, deeplink, device };
std::string_view sign_in_method_name(SignInMethod method);

struct AuthSignedOut {
  friend bool operator==(const AuthSignedOut&, const AuthSignedOut&) = default;
};
struct AuthSigningIn {
  SignInMethod method = SignInMethod::loopback;
  std::optional<std::string> user_code;
  std::optional<std::string> verification_uri;
  friend bool operator==(const AuthSigningIn&, const AuthSigningIn&) = default;
};
struct AuthNeedsProfile {
  core::AuthUser user;
  friend bool operator==(const AuthNeedsProfile&, const AuthNeedsProfile&) = default;
};
struct AuthSignedIn {
  core::AuthUser user;
  friend bool operator==(const AuthSignedIn&, const AuthSignedIn&) = default;
};
struct AuthOfflineGrace {
  core::AuthUser user;
  std::string until;
  friend bool operator==(const AuthOfflineGrace&, const AuthOfflineGrace&) = default;
};
struct AuthExpired {
  std::optional<core::AuthUser> user;
  friend bool operator==(const AuthExpired&, const AuthExpired&) = default;
};

// Tagged on the page by "state": "signedOut", "signingIn", "needsProfile", "signedIn",
// "offlineGrace", "expired" (the variant order).
struct AuthState {
  std::variant<AuthSignedOut, AuthSigningIn, AuthNeedsProfile, AuthSignedIn, AuthOfflineGrace, AuthExpired> state;
  friend bool operator==(const AuthState&, const AuthState&) = default;
};

}  // namespace qv::backend
