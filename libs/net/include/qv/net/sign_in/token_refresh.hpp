#pragma once
// The renewal of a session at the identity provider: the refresh-token exchange with bounded
// repetition, and the one-entry cache of the last successful renewal. The cache is keyed on the
// SHA-256 of the refresh token, never on the token itself, and lives in memory only.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "qv/core_types/common/secret_text.hpp"
#include "qv/net/sign_in/identity_config.hpp"
#include "qv/net/sign_in/token_exchange.hpp"
#include "qv/platform/crypto/sha256.hpp"

namespace qv::net {

// The last successful renewal: (SHA-256 of the refresh token sent, the provider's whole answer).
// Shared by the identity client and every exchange task it starts; replaced by each success,
// never cleared (a sign-out leaves it).
class LastRefresh {
 public:
  // The answer stored for this key, if it is the one held.
  std::optional<AuthenticateResponse> lookup(const platform::Sha256Digest& key) const;
  // Replaces the entry.
  void store(const platform::Sha256Digest& key, AuthenticateResponse answer);

 private:
  mutable std::mutex mutex_;
  std::optional<std::pair<platform::Sha256Digest, AuthenticateResponse>> entry_;
};

// The body of the token request: the sign-in configuration's client id and the refresh token being
// renewed, with the grant type "refresh_token" between them.
struct RefreshTokenRequest {
  std::string client_id;
  core_types::SecretText refresh_token;

  // {"client_id":…,"grant_type":"refresh_token","refresh_token":…}, compact; a secret, as the token.
  core_types::SecretText to_json() const;
};

// Whether a failed attempt may be repeated: no answer (Unreachable), or an answer 408, 425, 429 or
// 500-599 without the provider's error record.
bool refresh_failure_repeats(const NetError& error);

// Sends the refresh request; repeats it after the configured pause while the failure repeats, the
// attempts are not used up and the window since the first attempt has not passed (each attempt
// bounded by its own time-out). A success is stored in `cache` under `key`; a failure leaves it.
asio::awaitable<std::expected<AuthenticateResponse, NetError>> refresh_with_retry(
    IdentityConfig config, ApiHttpClient http, core_types::SecretText refresh_token, platform::Sha256Digest key,
    std::shared_ptr<LastRefresh> cache);

}  // namespace qv::net
