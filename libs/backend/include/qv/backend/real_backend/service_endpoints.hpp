#pragma once
// The three outside origins the real backend talks to (the web API, the identity provider's
// user-management API and the web site), their built-in values and the environment overrides
// developers point them elsewhere with.
#include <optional>
#include <string>
#include <string_view>

#include "qv/platform/http/url.hpp"
#include "qv/platform/system/known_folders.hpp"
#include "qv/shell_core/startup_config.hpp"

namespace qv::backend {

inline constexpr std::string_view kBuiltInIdentityOrigin = "https://api.workos.com";
inline constexpr std::string_view kBuiltInIdentityClientId = "client_quorvel_desktop";
inline constexpr std::string_view kBuiltInSiteOrigin = "https://quorvel.app";
inline constexpr std::string_view kLocalDevSiteOrigin = "http://localhost:3000";

// Each member absent when its variable is unset, blank or not UTF-8; the built-in value applies.
struct ServiceOverrides {
  std::optional<std::string> staging_root;       // "QUORVEL_STAGING_ROOT"
  std::optional<std::string> identity_api_base;  // "WORKOS_API_BASE"
  std::optional<std::string> identity_client_id;  // "WORKOS_CLIENT_ID"
  std::optional<std::string> site_url;            // "PUBLIC_SITE_URL"
  friend bool operator==(const ServiceOverrides&, const ServiceOverrides&) = default;
};

struct IdentityConfig {
  platform::Url api_base;
  std::string client_id;
};

// The variable's value trimmed of white space (Unicode's set); absent when unset, not UTF-8 or
// empty after trimming.
std::optional<std::string> read_env_text(std::string_view name, const platform::EnvLookup& env);

// Reads "WORKOS_API_BASE", "WORKOS_CLIENT_ID", "PUBLIC_SITE_URL", "QUORVEL_STAGING_ROOT".
ServiceOverrides read_service_overrides(const platform::EnvLookup& env);

// The sign-in sends the authorization code and the refresh token to this address and receives the
// user's tokens from it, which OAuth allows only over TLS; so an identity base override is taken
// only as https, or as http to this machine (localhost, 127.0.0.1, [::1]) for a local provider;
// anything else falls back to the built-in origin without a message, as an override that does not
// parse does.
IdentityConfig identity_config(const ServiceOverrides& overrides);

// The web site: "PUBLIC_SITE_URL" when it parses as an absolute URL; else the local development
// site when the API's host is exactly "localhost" or "127.0.0.1"; else the built-in site. (The
// links built on it are opened only through the external-link command, which takes web and mail
// links alone.)
platform::Url site_origin(const ServiceOverrides& overrides, const platform::Url& api_base);

// The web site origin for an API base text (the built-in API origin when the text does not parse),
// overrides read afresh from `env`, without trailing "/".
std::string resolve_service_endpoints(std::string_view api_base, const platform::EnvLookup& env);

}  // namespace qv::backend
