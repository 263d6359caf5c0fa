#pragma once
// Posting a JSON body to one endpoint of the web API through the program's shared HTTP client
// (which adds its user agent and default headers): the answer's status, never its body, or the
// client's failure text when no answer came. No sign-in token is sent.
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "qv/platform/http/http_client.hpp"

namespace qv::diagnostics {

// The endpoint: the API base address with `path` as its absolute path (replacing any path of the
// base address); "API URL: {}" when the base address cannot be read.
std::expected<std::string, std::string> api_endpoint(std::string_view base_url, std::string_view path);

// What sends one upload body and answers the HTTP status: the crash uploader's `CrashReportSender`
// and the telemetry's `TelemetrySender`, each `post` being this poster's.
class JsonPoster {
 public:
  virtual ~JsonPoster() = default;
  virtual std::expected<int, std::string> post(const std::string& body) = 0;
};

class HttpJsonPoster final : public JsonPoster {
 public:
  HttpJsonPoster(std::shared_ptr<const platform::http::Client> client, std::string endpoint,
                 std::chrono::milliseconds timeout)
      : client_(std::move(client)), endpoint_(std::move(endpoint)), timeout_(timeout) {}
  std::expected<int, std::string> post(const std::string& body) override;

 private:
  std::shared_ptr<const platform::http::Client> client_;
  std::string endpoint_;
  std::chrono::milliseconds timeout_;
};

}  // namespace qv::diagnostics
