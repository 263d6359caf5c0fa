#include "qv/diagnostics/report_sender.hpp"

#include <fmt/format.h>

#include <asio/use_awaitable.hpp>

#include "qv/platform/http/http_async.hpp"
#include "qv/platform/http/url.hpp"

namespace qv::diagnostics {

std::expected<std::string, std::string> api_endpoint(std::string_view base_url, std::string_view path) {
  auto url = platform::Url::parse(base_url);
  if (!url) return std::unexpected(fmt::format("API URL: {}", platform::describe_url_error(url.error())));
  if (!url->host() || url->host()->empty()) return std::unexpected(std::string("API URL: empty host"));
  std::string out = url->scheme() + "://" + *url->host();
  if (auto port = url->port()) out += fmt::format(":{}", *port);
  out += path;
  return out;
}

asio::awaitable<std::expected<int, std::string>> post_json_body(net::ApiHttpClient http, std::string endpoint,
                                                                std::string body, std::chrono::milliseconds timeout) {
  if (auto refusal = platform::web_api_address_refusal(endpoint)) co_return std::unexpected(std::move(*refusal));
  platform::http::Request request;
  request.method = "POST";
  request.url = std::move(endpoint);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = std::move(body);
  request.timeout = timeout;
  // Named before the await: g++ 12 destroys a temporary of an awaited expression twice.
  auto sending = platform::http::async_send(http.http, http.blocking, std::move(request), asio::use_awaitable);
  auto response = co_await std::move(sending);
  if (!response) co_return std::unexpected(std::move(response.error().message));
  co_return response->status;
}

}  // namespace qv::diagnostics
