#pragma once
// The sign-in client of the identity service. The core declares what it calls of it; the application
// wiring hands it an implementation.
//
// Every operation is a coroutine on the program's runtime; arguments are taken by value because an
// operation may run after the caller's temporaries are gone. Calls on one client may overlap.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "qv/core/session/profile_setup.hpp"
#include "qv/core/session/session_records.hpp"
#include "qv/core/session/session_state.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/common/secret_text.hpp"

namespace qv::core {

using namespace qv::core_types;

// What begin_sign_in gives and await_callback takes back.
struct PendingSignIn {
  std::string state;          // the attempt's key and the authorize address's "state"
  std::string authorize_url;  // opened in the browser
  std::optional<std::string> user_code;         // reserved for a device method
  std::optional<std::string> verification_uri;  // reserved for a device method
  SignInMethod method = SignInMethod::Loopback;
  friend bool operator==(const PendingSignIn&, const PendingSignIn&) = default;
};

struct SignInResult {
  AuthUser user;
  CachedToken tokens;
};

// Set by the sign-in's cancel; read by the wait for the browser.
using SignInCancel = std::shared_ptr<std::atomic<bool>>;

template <typename T>
using CoreTask = asio::awaitable<CoreResult<T>>;

class IdentityClient {
 public:
  virtual ~IdentityClient() = default;

  // Starts a browser sign-in: the loopback listener, PKCE, the authorize address in the browser.
  virtual CoreTask<PendingSignIn> begin_sign_in(SignInMethod requested) = 0;
  // Waits for the browser's callback, exchanges the code and reads the account.
  virtual CoreTask<SignInResult> await_callback(PendingSignIn pending, SignInCancel cancel) = 0;
  // A new token set for the refresh token.
  virtual CoreTask<CachedToken> refresh(SecretText refresh_token) = 0;
  // The signed-in account; NotSignedIn when the web service says the session or account is gone.
  virtual CoreTask<AuthUser> fetch_me(SecretText access_token) = 0;
  // Ends the session at the servers, best effort; never fails.
  virtual asio::awaitable<void> sign_out(SecretText access_token) = 0;
  // Completes the public profile and reads the account again.
  virtual CoreTask<AuthUser> update_profile(ProfileSetup profile, SecretText access_token) = 0;
};

}  // namespace qv::core
