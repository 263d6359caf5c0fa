#pragma once
// The identity provider's token endpoint ("/user_management/authenticate"): the exchange of an
// authorization code or a refresh token for a token set, the provider's answer and error records,
// and the access token's claims.
//
// Every token, code and verifier is a SecretText; answers are read in the redacting mode, so no
// error text ever quotes one, and request bodies are never logged.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "qv/core/session/session_state.hpp"
#include "qv/core_types/common/secret_text.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/net/client/net_error.hpp"
#include "qv/net/sign_in/account_records.hpp"
#include "qv/net/sign_in/identity_config.hpp"

namespace qv::net {

inline constexpr std::string_view kAuthenticatePath = "/user_management/authenticate";

struct AuthenticateResponse {
  WorkOsUser user;
  core_types::SecretText access_token;
  core_types::SecretText refresh_token;
  std::optional<std::string> organization_id;
  std::optional<std::string> authentication_method;
  bool operator==(const AuthenticateResponse&) const = default;
};

struct OAuthErrorBody {
  std::string error;
  std::optional<std::string> error_description;
};

struct AccessClaims {
  std::string sub;
  std::int64_t exp = 0;
  std::optional<std::string> sid;
  std::optional<std::int64_t> iat;
};

// POSTs `body` (compact JSON; holds secrets) to the token endpoint. 2xx: the answer, or
// "unexpected response from {url}: {decoder}" ; other statuses: the provider's error record
// (NetError::SignIn) or NetError::Api with the first 500 characters of the body. `timeout`
// bounds this request on top of the client's own limits.
asio::awaitable<std::expected<AuthenticateResponse, NetError>> exchange_code_for_tokens(
    IdentityConfig config, ApiHttpClient http, core_types::SecretText body, std::optional<std::chrono::milliseconds> timeout);

// The claims of the token's payload (the signature is not checked): "access token is not a JWT",
// "access token payload: {}" or "access token claims: {}".
std::expected<AccessClaims, NetError> decode_access_claims(std::string_view token);

// The token set: expiresAt from "exp", issuedAt from "iat" or else `now`.
std::expected<core::CachedToken, NetError> token_set_from_answer(const AuthenticateResponse& answer,
                                                                 platform::TimePoint now);

// The answer's body as read (for tests and the cache): redacting reader.
std::expected<AuthenticateResponse, json::Error> read_authenticate_response(std::string_view text);

}  // namespace qv::net
