#pragma once
// The identity provider's configuration, its own HTTP client, and the time limits of the sign-in
// and the token renewal.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/net/client/api_client.hpp"
#include "qv/net/client/net_error.hpp"
#include "qv/platform/http/url.hpp"

namespace qv::net {

// Time limits of the identity client; tests shorten them.
struct IdentityTiming {
  std::chrono::seconds sign_in_lifetime{600};            // a begun sign-in is purged after this
  std::chrono::milliseconds callback_poll{200};          // how often the wait looks at the cancel flag
  std::chrono::milliseconds callback_read_limit{5'000};  // one browser request must arrive within this
  std::chrono::milliseconds refresh_attempt_timeout{8'000};
  std::chrono::milliseconds refresh_pause{250};
  std::chrono::milliseconds refresh_window{16'000};  // a repeat starts at most this long after the first
  int refresh_attempts = 3;
};

struct IdentityConfig {
  platform::Url base;  // the provider's API address
  std::string client_id;
  std::optional<std::string> provider = std::string("authkit");
  std::optional<std::string> screen_hint;
  std::optional<std::string> login_hint;
  IdentityTiming timing;

  // Checks the base address ("WORKOS_API_BASE"): an absolute https URL, or http on a loopback host
  // (tokens and codes must never travel in the clear). Anything else is NetError::Invalid
  // "WORKOS_API_BASE: {reason}".
  static std::expected<IdentityConfig, NetError> create(std::string_view base_url, std::string client_id);
};

// The identity provider's configuration together with its own HTTP client.
struct IdentityTransport {
  IdentityConfig config;
  ApiHttpClient http;
};

// The provider's HTTP client: `user_agent` as its user agent (every byte a tab or 32 to 126, else
// "HTTP client: {}"), a 10-second connect limit and a 30-second limit for the whole request; the
// configuration comes back unchanged beside it.
std::expected<IdentityTransport, NetError> build_http_client(IdentityConfig config, std::string_view user_agent,
                                                             asio::any_io_executor blocking);

// The provider's `path` ("/user_management/…") under its base address: the path replaces any path
// of the base, whose query and fragment are dropped. The error is the URL parser's text.
std::expected<platform::Url, std::string> provider_url(const IdentityConfig& config, std::string_view path);

// application/x-www-form-urlencoded: letters, digits and "*-._" kept, a space as "+", every other
// byte "%XX" (upper-case hex).
std::string form_urlencode(std::string_view text);

}  // namespace qv::net
