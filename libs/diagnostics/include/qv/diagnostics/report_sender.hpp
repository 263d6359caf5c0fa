#pragma once
// Posting a JSON body to one endpoint of the web API through the program's shared HTTP client
// (which adds its user agent and default headers): the answer's status, never its body, or the
// client's failure text when no answer came. No sign-in token is sent. The crash report sender,
// the telemetry sender and the usage endpoint each send their bodies this way; the transfer runs
// on the client's transfer pool while the awaiting coroutine waits.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "qv/net/client/api_client.hpp"
#include "qv/platform/http/http_client.hpp"

namespace qv::diagnostics {

// The endpoint: the API base address with `path` as its absolute path (replacing any path of the
// base address); "API URL: {}" when the base address cannot be read.
std::expected<std::string, std::string> api_endpoint(std::string_view base_url, std::string_view path);

// One POST of `body` with "Content-Type: application/json", the whole request limited to `timeout`.
asio::awaitable<std::expected<int, std::string>> post_json_body(net::ApiHttpClient http, std::string endpoint,
                                                                std::string body, std::chrono::milliseconds timeout);

}  // namespace qv::diagnostics
