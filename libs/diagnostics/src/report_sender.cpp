#include "qv/diagnostics/report_sender.hpp"

#include <fmt/format.h>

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

std::expected<int, std::string> post_json_body(const platform::http::Client& client, std::string_view endpoint,
                                               const std::string& body, std::chrono::milliseconds timeout) {
  if (auto refusal = platform::web_api_address_refusal(endpoint)) return std::unexpected(std::move(*refusal));
  platform::http::Request request;
  request.method = "POST";
  request.url = std::string(endpoint);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = body;
  request.timeout = timeout;
  auto response = client.send(request);
  if (!response) return std::unexpected(response.error().message);
  return response->status;
}

}  // namespace qv::diagnostics
