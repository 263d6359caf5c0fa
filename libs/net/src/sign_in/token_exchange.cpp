#include "qv/net/sign_in/token_exchange.hpp"

#include "qv/platform/http/secret_redaction.hpp"

#include <fmt/format.h>

#include <asio/use_awaitable.hpp>

#include "qv/platform/crypto/base64.hpp"
#include "qv/platform/http/http_async.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/unicode.hpp"

template <>
struct qv::json::Record<qv::net::AuthenticateResponse> {
  using R = qv::net::AuthenticateResponse;
  static constexpr std::string_view name = "AuthenticateResponse";
  static constexpr auto fields = std::tuple{
      json::field("user", &R::user),
      json::field("access_token", &R::access_token),
      json::field("refresh_token", &R::refresh_token),
      json::field("organization_id", &R::organization_id, json::or_default, qv::net::read_optional_string),
      json::field("authentication_method", &R::authentication_method, json::or_default, qv::net::read_optional_string),
  };
};

template <>
struct qv::json::Record<qv::net::OAuthErrorBody> {
  using R = qv::net::OAuthErrorBody;
  static constexpr std::string_view name = "OAuthErrorBody";
  static constexpr auto fields = std::tuple{
      json::field("error", &R::error),
      json::field("error_description", &R::error_description, json::or_default, qv::net::read_optional_string),
  };
};

template <>
struct qv::json::Record<qv::net::AccessClaims> {
  using R = qv::net::AccessClaims;
  static constexpr std::string_view name = "AccessClaims";
  static constexpr auto fields = std::tuple{
      json::field("sub", &R::sub),
      json::field("exp", &R::exp),
      json::field("sid", &R::sid, json::or_default, qv::net::read_optional_string),
      json::field("iat", &R::iat, json::or_default, qv::net::read_optional_i64),
  };
};

namespace qv::net {

namespace {

std::string first_characters(const std::string& text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) platform::decode_utf8(text, pos);
  return text.substr(0, pos);
}

// Seconds since 1970 as a time point, when the time type can hold them.
std::optional<platform::TimePoint> unix_time(std::int64_t seconds) {
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  if (seconds > kLimit || seconds < -kLimit) return std::nullopt;
  return platform::from_unix_seconds(seconds);
}

// A provider that quotes its input in a refusal must not carry the code, the verifier or the
// refresh token this request sent into an error text (and from there into a log line).
std::string without_sent_secrets(std::string text, const core_types::SecretText& body) {
  auto sent = json::parse(body.expose());
  const json::Object* members = sent ? sent->as_object() : nullptr;
  if (!members) return text;
  for (const auto& member : *members) {
    if (member.key == "client_id" || member.key == "grant_type") continue;
    const std::string* secret = member.value.as_string();
    if (secret) platform::redact_secret(text, *secret);
  }
  return text;
}

}  // namespace

std::expected<AuthenticateResponse, json::Error> read_authenticate_response(std::string_view text) {
  return json::from_text<AuthenticateResponse>(text, json::Quoting::redacted);
}

asio::awaitable<std::expected<AuthenticateResponse, NetError>> exchange_code_for_tokens(
    IdentityConfig config, ApiHttpClient http, core_types::SecretText body, std::optional<std::chrono::milliseconds> timeout) {
  auto url = provider_url(config, kAuthenticatePath);
  if (!url) co_return std::unexpected(NetError::invalid(url.error()));
  const std::string address = url->href();

  platform::http::Request request;
  request.method = "POST";
  request.url = address;
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = body.expose();
  request.timeout = timeout;
  auto sent = co_await platform::http::async_send(http.http, http.blocking, std::move(request), asio::use_awaitable);
  if (!sent) co_return std::unexpected(map_transport_error(sent.error(), address));

  // The provider's answers are UTF-8 whatever their "Content-Type" says.
  const std::string text = platform::utf8_lossy(sent->body);
  if (sent->status >= 200 && sent->status <= 299) {
    auto answer = read_authenticate_response(text);
    if (!answer) co_return std::unexpected(NetError::unexpected_response(address, answer.error().to_string()));
    co_return std::move(*answer);
  }
  if (auto refusal = json::from_text<OAuthErrorBody>(text, json::Quoting::redacted)) {
    std::optional<std::string> description;
    if (refusal->error_description) description = without_sent_secrets(std::move(*refusal->error_description), body);
    co_return std::unexpected(net_error::SignIn{without_sent_secrets(std::move(refusal->error), body), std::move(description)});
  }
  net_error::Api api;
  api.status = static_cast<std::uint16_t>(sent->status);
  api.message = first_characters(without_sent_secrets(text, body), 500);
  co_return std::unexpected(NetError(std::move(api)));
}

std::expected<AccessClaims, NetError> decode_access_claims(std::string_view token) {
  const auto dot = token.find('.');
  if (dot == std::string_view::npos) return std::unexpected(NetError::invalid("access token is not a JWT"));
  std::string_view payload = token.substr(dot + 1);
  if (auto next = payload.find('.'); next != std::string_view::npos) payload = payload.substr(0, next);
  while (!payload.empty() && payload.back() == '=') payload.remove_suffix(1);
  auto bytes = platform::base64url_decode(payload);
  if (!bytes) return std::unexpected(NetError::invalid(fmt::format("access token payload: {}", bytes.error())));
  const std::string_view json_text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto claims = json::from_text<AccessClaims>(json_text, json::Quoting::redacted);
  if (!claims) return std::unexpected(NetError::invalid(fmt::format("access token claims: {}", claims.error().to_string())));
  return std::move(*claims);
}

std::expected<core::CachedToken, NetError> token_set_from_answer(const AuthenticateResponse& answer,
                                                                 platform::TimePoint now) {
  auto claims = decode_access_claims(answer.access_token.expose());
  if (!claims) return std::unexpected(std::move(claims.error()));
  auto expires = unix_time(claims->exp);
  if (!expires) return std::unexpected(NetError::invalid("access token exp"));
  platform::TimePoint issued = now;
  if (claims->iat) {
    if (auto at = unix_time(*claims->iat)) issued = *at;
  }
  return core::CachedToken{answer.access_token, answer.refresh_token, issued, *expires};
}

}  // namespace qv::net
