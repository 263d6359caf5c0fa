#pragma once
// The identity client: the core's IdentityClient over the outside identity provider (browser
// sign-in with a loopback callback and PKCE, token exchange and renewal, logout) and the web API's
// account endpoints.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "qv/core/session/identity_client.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/net/sign_in/browser_opener.hpp"
#include "qv/net/sign_in/identity_config.hpp"
#include "qv/net/sign_in/token_refresh.hpp"

namespace qv::net {

// n bytes of the secure random source as base64url without padding (32 bytes: 43 characters).
std::string random_url_token(std::size_t bytes);
// The S256 challenge of a PKCE verifier: base64url of its SHA-256 (43 characters).
std::string pkce_challenge(std::string_view verifier);
// "/user_management/authorize" under the base address with client_id, redirect_uri,
// response_type=code, state, code_challenge, code_challenge_method=S256 and the optional
// provider, screen_hint and login_hint; "WORKOS_API_BASE: {}" when the address cannot be built.
std::expected<std::string, NetError> build_authorize_url(const IdentityConfig& config, std::string_view redirect_uri,
                                                         std::string_view state, std::string_view code_challenge);

// The account as the core keeps it: profile fields when there is a profile, the known roles only.
core::AuthUser auth_user_from_me(const Me& me);

class IdentityClient final : public core::IdentityClient, public std::enable_shared_from_this<IdentityClient> {
 public:
  using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

  // `transport` talks to the identity provider; `web_api` is the sign-in module's own web API
  // client (without a token), whose HTTP client and configuration the fixed-token clients share.
  // (The identity client's construction speaks of the web API settings handed over whole; the
  // wiring hands over this token-less client, which carries them.)
  // `monotonic` dates sign-in attempts (the steady clock by default).
  IdentityClient(IdentityTransport transport, ApiClient web_api, std::shared_ptr<BrowserOpener> browser,
                 MonotonicClock monotonic = {});

  core::CoreTask<core::PendingSignIn> begin_sign_in(core::SignInMethod requested) override;
  core::CoreTask<core::SignInResult> await_callback(core::PendingSignIn pending, core::SignInCancel cancel) override;
  core::CoreTask<core::CachedToken> refresh(core_types::SecretText refresh_token) override;
  core::CoreTask<core::AuthUser> fetch_me(core_types::SecretText access_token) override;
  asio::awaitable<void> sign_out(core_types::SecretText access_token) override;
  core::CoreTask<core::AuthUser> update_profile(core::ProfileSetup profile, core_types::SecretText access_token) override;

  // A web API client for one operation that sends this access token (and never renews it).
  ApiClient platform_client_with_token(const core_types::SecretText& access_token) const;

  // How many begun sign-ins wait to be awaited (for tests).
  std::size_t pending_attempts() const;

 private:
  // A begun browser sign-in until it is awaited: its loopback listener and port, the PKCE verifier
  // and challenge, and when it began (monotonic).
  struct SignInAttempt;

  IdentityConfig config_;
  ApiHttpClient provider_http_;
  ApiClient web_api_;
  std::shared_ptr<BrowserOpener> browser_;
  std::shared_ptr<LastRefresh> refresh_cache_ = std::make_shared<LastRefresh>();
  MonotonicClock monotonic_;
  // Hashes a state text keyed with a random seed drawn once per table.
  struct SeededTextHash {
    SeededTextHash();
    std::size_t operator()(const std::string& text) const;
    std::string seed;
  };
  mutable std::mutex attempts_lock_;
  std::unordered_map<std::string, std::shared_ptr<SignInAttempt>, SeededTextHash> attempts_;
};

}  // namespace qv::net
