#include "qv/net/client/api_client.hpp"

#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "qv/net/client/reply_decoders.hpp"
#include "qv/platform/http/secret_redaction.hpp"
#include "qv/platform/http/http_async.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "url_parts.hpp"

namespace qv::net {
namespace {

namespace http = platform::http;

// Tab and the visible ASCII characters with the space.
bool header_value_allowed(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

bool is_success(int status) { return (status >= 200 && status <= 299) || status == 304; }

// The base address as the pipeline uses it: https, or plain http to this machine only (elsewhere
// the bearer token would travel in the clear). A refused address refuses every request.
std::expected<platform::Url, NetError> check_base_address(std::string_view base_url) {
  auto parsed = platform::Url::parse(base_url);
  if (!parsed) {
    return std::unexpected(
        NetError::invalid(fmt::format("API URL {}: {}", base_url, platform::describe_url_error(parsed.error()))));
  }
  if (auto refusal = platform::web_api_address_refusal(base_url)) return std::unexpected(NetError::invalid(*refusal));
  return std::move(*parsed);
}

}  // namespace

std::expected<ClientConfig, NetError> ClientConfig::create(std::string base_url, std::string version,
                                                           std::string channel, std::string install_id,
                                                           std::chrono::milliseconds request_timeout) {
  auto parsed = platform::Url::parse(base_url);
  if (!parsed) {
    return std::unexpected(
        NetError::invalid(fmt::format("API URL {}: {}", base_url, platform::describe_url_error(parsed.error()))));
  }
  ClientConfig config;
  config.base_url = parsed->href();
  config.version = std::move(version);
  config.channel = std::move(channel);
  config.install_id = std::move(install_id);
  config.request_timeout = request_timeout;
  return config;
}

// The agent names the system the program runs on: this is the Linux build, where the Windows one
// says "Windows".
std::string api_user_agent(const ClientConfig& config) {
  return fmt::format("Quorvel/{} (Linux; {})", config.version, config.channel);
}

std::expected<std::vector<http::Header>, NetError> default_client_headers(const ClientConfig& config) {
  std::vector<http::Header> headers{
      {"x-install-id", config.install_id, false},
      {"x-qv-client", fmt::format("desktop/{}", config.version), false},
  };
  for (const auto& h : headers) {
    if (!header_value_allowed(h.value)) {
      return std::unexpected(NetError::invalid(fmt::format("header value {}: failed to parse header value", h.value)));
    }
  }
  return headers;
}

std::expected<ApiHttpClient, NetError> build_api_http_client(const ClientConfig& config,
                                                             asio::any_io_executor blocking) {
  const std::string agent = api_user_agent(config);
  // The default headers are checked as they are added; a bad user agent fails the build at its end.
  auto headers = default_client_headers(config);
  if (!headers) return std::unexpected(std::move(headers.error()));
  if (!header_value_allowed(agent)) return std::unexpected(NetError::invalid("HTTP client: builder error"));
  http::ClientOptions options;
  options.user_agent = agent;
  options.default_headers = std::move(*headers);
  options.connect_timeout = std::chrono::seconds(10);
  // Redirects are followed wherever they point (at most 10); the bearer token stays on its origin,
  // and a call asked over https follows none to plain http (the HTTP client's rule for `any`).
  options.redirects = http::Redirects::any;
  return ApiHttpClient{std::make_shared<const http::Client>(std::move(options)), std::move(blocking)};
}

asio::awaitable<std::optional<std::string>> NoTokenProvider::current_token() { co_return std::nullopt; }
asio::awaitable<std::optional<std::string>> NoTokenProvider::renewed_token(std::string) { co_return std::nullopt; }
// The web client's fixed provider: the held token now, and no renewal after a 401.
asio::awaitable<std::optional<std::string>> FixedTokenProvider::current_token() { co_return token_; }
asio::awaitable<std::optional<std::string>> FixedTokenProvider::renewed_token(std::string) { co_return std::nullopt; }

std::string urlencode_form_value(std::string_view text) { return detail::encode_query_text(text, "%20"); }

ApiClient::ApiClient(ApiHttpClient http, ClientConfig config, std::shared_ptr<AccessTokenProvider> tokens)
    : http_(std::move(http)),
      config_(std::make_shared<const ClientConfig>(std::move(config))),
      tokens_(std::move(tokens)),
      base_(check_base_address(config_->base_url)) {}

http::Request ApiClient::prepare_request(std::string method, std::string url,
                                         const std::optional<std::string>& token) const {
  http::Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.timeout = config_->request_timeout;
  request.headers.push_back({"X-Install-Id", config_->install_id, false});
  request.headers.push_back({"X-QV-Client", fmt::format("desktop/{}", config_->version), false});
  request.headers.push_back({"Accept", "application/json", false});
  if (token) request.headers.push_back({"Authorization", fmt::format("Bearer {}", *token), true});
  return request;
}

http::Request ApiClient::prepare_upload(std::string method, std::string url,
                                        const std::optional<std::string>& token) const {
  // Only the bearer token on top of the HTTP client's own settings (its identity headers among
  // them); the caller adds the body and its type.
  http::Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  if (token) request.headers.push_back({"Authorization", fmt::format("Bearer {}", *token), true});
  // No limit on the whole exchange: the web API's HTTP client sets only a connect time-out, and an
  // image takes as long as the line needs. The stall limit is ours: with no bound at all, a peer
  // that stops answering mid-upload would leave the add waiting for ever, never reporting a failure.
  request.timeout = std::chrono::milliseconds(0);
  request.stall_limit = kUploadStallLimit;
  return request;
}

asio::awaitable<ApiResult> ApiClient::send_prepared(http::Request request) const {
  const std::string url = request.url;
  // Every caller may quote a refusal in an error text, and so in a log line: the bearer token the
  // request carried is taken out of such an answer here, whichever call sent it.
  std::string token;
  for (const auto& header : request.headers) {
    if (header.name == "Authorization" && header.value.starts_with("Bearer ")) token = header.value.substr(7);
  }
  auto result = co_await http::async_send(http_.http, http_.blocking, std::move(request), asio::use_awaitable);
  if (!result) co_return std::unexpected(map_transport_error(result.error(), url));
  if (result->status < 200 || result->status > 299) platform::redact_secret(result->body, token);
  co_return std::move(*result);
}

std::expected<std::string, NetError> ApiClient::api_url(std::string_view path) const {
  if (!base_) return std::unexpected(base_.error());
  auto resolved = detail::resolve_url(*base_, path);
  if (!resolved) return std::unexpected(NetError::invalid(fmt::format("bad API path {}: {}", path, resolved.error())));
  // A path may not lead to another origin: the request would carry the bearer token there.
  if (!detail::same_origin(resolved->href(), *base_)) {
    return std::unexpected(NetError::invalid(fmt::format("{} is not an API path", path)));
  }
  return resolved->href();
}

asio::awaitable<std::optional<std::string>> ApiClient::current_token() const {
  co_return co_await tokens_->current_token();
}

asio::awaitable<std::optional<std::string>> ApiClient::renewed_token(std::string rejected) const {
  auto renewing = tokens_->renewed_token(std::move(rejected));
  co_return co_await std::move(renewing);
}

asio::awaitable<ApiResult> ApiClient::request(std::string method, std::string path, std::optional<std::string> body,
                                              bool require_sign_in) const {
  auto resolved = api_url(path);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  const std::string url = std::move(*resolved);
  std::optional<std::string> token = co_await tokens_->current_token();
  if (require_sign_in && !token) co_return std::unexpected(NetError::not_signed_in());
  bool renewed = false;
  for (;;) {
    auto request = prepare_request(method, url, token);
    if (body) {
      request.body = *body;
      request.headers.push_back({"Content-Type", "application/json", false});
    }
    auto answer = co_await send_prepared(std::move(request));
    if (!answer) co_return answer;
    if (is_success(answer->status)) co_return answer;
    if (answer->status == 401 && token && !renewed) {
      renewed = true;
      token = co_await tokens_->renewed_token(std::move(*token));
      if (!token) co_return std::unexpected(NetError::not_signed_in());
      continue;
    }
    co_return std::unexpected(api_error_from_response(*answer));
  }
}

asio::awaitable<ApiResult> ApiClient::send(std::string method, std::string path, bool require_sign_in) const {
  co_return co_await request(std::move(method), std::move(path), std::nullopt, require_sign_in);
}

asio::awaitable<ApiResult> ApiClient::send_with_body(std::string method, std::string path, json::JsonValue body,
                                                     bool require_sign_in) const {
  co_return co_await request(std::move(method), std::move(path), json::to_compact(body), require_sign_in);
}

asio::awaitable<std::expected<json::JsonValue, NetError>> ApiClient::get_json(std::string path,
                                                                          bool require_sign_in) const {
  auto answer = co_await send("GET", std::move(path), require_sign_in);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return decode_json_body(*answer);
}

asio::awaitable<std::expected<json::JsonValue, NetError>> ApiClient::send_json(std::string method, std::string path,
                                                                           json::JsonValue body,
                                                                           bool require_sign_in) const {
  auto answer = co_await send_with_body(std::move(method), std::move(path), std::move(body), require_sign_in);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return decode_json_body(*answer);
}

std::expected<json::JsonValue, NetError> decode_json_body(const http::Response& response) {
  auto value = json::parse(response.body);
  if (!value) return std::unexpected(NetError::unexpected_response(response.url, value.error().to_string()));
  return std::move(*value);
}

}  // namespace qv::net
