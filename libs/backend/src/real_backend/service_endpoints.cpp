#include "qv/backend/real_backend/service_endpoints.hpp"

#include <cstdlib>

#include <cstdio>
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

platform::Url builtin(std::string_view text) {
  auto url = platform::Url::parse(text);
  if (!url) {
    // A built-in origin that does not parse is a defect of the build.
    std::fputs("static url\n", stderr);
    std::abort();
  }
  return *url;
}

}  // namespace

std::optional<std::string> read_env_text(std::string_view name, const platform::EnvLookup& env) {
  auto value = env(name);
  if (!value || !platform::is_valid_utf8(*value)) return std::nullopt;
  const auto trimmed = platform::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

ServiceOverrides read_service_overrides(const platform::EnvLookup& env) {
  ServiceOverrides out;
  out.identity_api_base = read_env_text("WORKOS_API_BASE", env);
  out.identity_client_id = read_env_text("WORKOS_CLIENT_ID", env);
  out.site_url = read_env_text("PUBLIC_SITE_URL", env);
  out.staging_root = read_env_text("QUORVEL_STAGING_ROOT", env);
  return out;
}

IdentityConfig identity_config(const ServiceOverrides& overrides) {
  IdentityConfig out{builtin(kBuiltInIdentityOrigin), std::string(kBuiltInIdentityClientId)};
  if (overrides.identity_api_base) {
    auto url = platform::Url::parse(*overrides.identity_api_base);
    // An address that would carry the sign-in's codes and tokens in the clear (plain http to
    // another machine) counts as unusable, like one that does not parse: the built-in provider
    // stands.
    if (url && (url->scheme() == "https" || (url->scheme() == "http" && url->is_loopback()))) {
      out.api_base = std::move(*url);
    }
  }
  if (overrides.identity_client_id) out.client_id = *overrides.identity_client_id;
  return out;
}

platform::Url site_origin(const ServiceOverrides& overrides, const platform::Url& api_base) {
  if (overrides.site_url) {
    if (auto url = platform::Url::parse(*overrides.site_url)) return std::move(*url);
  }
  if (api_base.host() && (*api_base.host() == "localhost" || *api_base.host() == "127.0.0.1")) {
    return builtin(kLocalDevSiteOrigin);
  }
  return builtin(kBuiltInSiteOrigin);
}

std::string resolve_service_endpoints(std::string_view api_base, const platform::EnvLookup& env) {
  auto parsed = platform::Url::parse(api_base);
  const platform::Url api = parsed ? std::move(*parsed) : builtin(shell_core::kBuiltInApiOrigin);
  std::string text = site_origin(read_service_overrides(env), api).href();
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace qv::backend
