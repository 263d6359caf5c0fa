#include "qv/net/sign_in/identity_config.hpp"

#include <fmt/format.h>

#include <memory>

#include "url_parts.hpp"

namespace qv::net {

std::expected<IdentityConfig, NetError> IdentityConfig::create(std::string_view base_url, std::string client_id) {
  auto url = platform::Url::parse(base_url);
  if (!url) {
    return std::unexpected(NetError::invalid(fmt::format("WORKOS_API_BASE: {}", platform::describe_url_error(url.error()))));
  }
  const bool secure = url->scheme() == "https";
  const bool local_http = url->scheme() == "http" && url->is_loopback();
  if (!secure && !local_http) {
    return std::unexpected(NetError::invalid(
        "WORKOS_API_BASE: the identity provider's address must use https (plain http only on a loopback host)"));
  }
  if (url->has_credentials()) {
    return std::unexpected(NetError::invalid("WORKOS_API_BASE: the address must not carry a user name or password"));
  }
  IdentityConfig config;
  config.base = std::move(*url);
  config.client_id = std::move(client_id);
  return config;
}

std::expected<IdentityTransport, NetError> build_http_client(IdentityConfig config, std::string_view user_agent,
                                                             asio::any_io_executor blocking) {
  for (unsigned char c : user_agent) {
    if (c != '\t' && (c < 32 || c > 126)) {
      return std::unexpected(NetError::invalid("HTTP client: failed to parse header value"));
    }
  }
  platform::http::ClientOptions options;
  options.user_agent = std::string(user_agent);
  options.connect_timeout = std::chrono::seconds(10);
  options.timeout = std::chrono::seconds(30);
  return IdentityTransport{std::move(config),
                           ApiHttpClient{std::make_shared<const platform::http::Client>(std::move(options)),
                                         std::move(blocking)}};
}

std::expected<platform::Url, std::string> provider_url(const IdentityConfig& config, std::string_view path) {
  auto url = detail::resolve_url(config.base, path);
  if (!url) return std::unexpected(url.error());
  // Only the path is taken from the reference: no query or fragment of the base survives.
  if (url->query() || url->fragment()) {
    auto origin = url->origin();
    if (!origin) return std::unexpected(std::string("the address cannot be a base"));
    auto bare = platform::Url::parse(*origin + url->path());
    if (!bare) return std::unexpected(std::string(platform::describe_url_error(bare.error())));
    return *bare;
  }
  return url;
}

std::string form_urlencode(std::string_view text) { return detail::encode_query_text(text, "+"); }

}  // namespace qv::net
