#pragma once
// The client of the web API: its configuration, the one HTTP client of the process, the token
// providers and the request pipeline (standard headers, bearer token, one renewal after a 401,
// every failure a NetError).
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "qv/net/client/net_error.hpp"
#include "qv/net/client/reply_decoders.hpp"
#include "qv/platform/http/http_client.hpp"
#include "qv/platform/http/url.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::core {
struct DownloadTicket;
struct DownloadTicketRequest;
}  // namespace qv::core

namespace qv::net {

struct AccountSettings;
struct CollectionWire;
struct CompatReportResult;
struct Created;
struct Me;
struct NewCollectionBody;

// How long an upload of a body of its own may move no byte, either way, before it fails: uploads
// have no whole-request limit, however slow the line.
inline constexpr std::chrono::seconds kUploadStallLimit{60};

// Read-only once built; shared by every client.
struct ClientConfig {
  std::string base_url;  // absolute
  std::string version;   // the program's version, e.g. 0.2.12
  std::string channel;   // "stable", "beta" or "nightly"
  std::string install_id;
  std::chrono::milliseconds request_timeout{30'000};

  // Fails only on a base address that is no absolute URL (NetError::Invalid "API URL {}: {}");
  // the address is kept in its normalised form. A plain http address of another machine is
  // taken: every request of a client over it then fails with the reason (the library and
  // everything local work on).
  static std::expected<ClientConfig, NetError> create(std::string base_url, std::string version, std::string channel,
                                                      std::string install_id,
                                                      std::chrono::milliseconds request_timeout = std::chrono::seconds(30));
};

// The one HTTP client of the web API (shared with the download manager) and the pool its
// transfers run on.
struct ApiHttpClient {
  std::shared_ptr<const platform::http::Client> http;
  asio::any_io_executor blocking;
};

// "Quorvel/{version} (Linux; {channel})".
std::string api_user_agent(const ClientConfig& config);
// "x-install-id" and "x-qv-client" ("desktop/{version}"); a value holding a character other than
// tab and 32 to 126 fails with "header value {}: failed to parse header value".
std::expected<std::vector<platform::http::Header>, NetError> default_client_headers(const ClientConfig& config);
// User agent, default headers, a 10-second connect time-out, redirects followed (at most 10);
// "Authorization" never goes to another origin, and a call asked over https follows none to plain
// http.
std::expected<ApiHttpClient, NetError> build_api_http_client(const ClientConfig& config,
                                                             asio::any_io_executor blocking);

// Where a client takes its access token. Neither operation fails: a provider turns its own
// failures into none. The sign-in and upload modules call it `AccessTokenSource`, and its renewal
// after a 401 `token_after_unauthorized`.
class AccessTokenProvider {
 public:
  virtual ~AccessTokenProvider() = default;
  virtual asio::awaitable<std::optional<std::string>> current_token() = 0;
  // A fresh token after the service refused `rejected` with 401, or none. The catalogue proxy
  // speaks of it as `renew_token`.
  virtual asio::awaitable<std::optional<std::string>> renewed_token(std::string rejected) = 0;
};

class NoTokenProvider final : public AccessTokenProvider {
 public:
  asio::awaitable<std::optional<std::string>> current_token() override;
  asio::awaitable<std::optional<std::string>> renewed_token(std::string rejected) override;
};

// One token, never renewed: the sign-in module's fixed token source for its one-off clients. The
// web client's provider operations are defined under its own name for it, `FixedTokenProvider`.
class FixedTokenSource final : public AccessTokenProvider {
 public:
  explicit FixedTokenSource(std::string token) : token_(std::move(token)) {}
  asio::awaitable<std::optional<std::string>> current_token() override;
  asio::awaitable<std::optional<std::string>> renewed_token(std::string rejected) override;
  // The renewal under the name the account calls give it: never a token, so a 401 stays.
  asio::awaitable<std::optional<std::string>> token_after_unauthorized(std::string rejected) {
    return renewed_token(std::move(rejected));
  }

 private:
  std::string token_;
};
using FixedTokenProvider = FixedTokenSource;

// One path segment: ASCII letters, digits and "*-._" stay, a space is "%20", every other byte
// "%XX" (upper-case hex).
std::string urlencode_form_value(std::string_view text);

using ApiResult = std::expected<platform::http::Response, NetError>;

// Cheap to copy: three shared members, no mutable state.
class ApiClient {
 public:
  ApiClient(ApiHttpClient http, ClientConfig config, std::shared_ptr<AccessTokenProvider> tokens);

  const ClientConfig& config() const { return *config_; }
  const ApiHttpClient& http() const { return http_; }

  // A request with the standard headers, the configured time-out and, with a token, a sensitive
  // "Authorization: Bearer {token}".
  platform::http::Request prepare_request(std::string method, std::string url,
                                          const std::optional<std::string>& token) const;
  // A request that sends a body of its own (an image): the HTTP client's own settings and a
  // sensitive "Authorization: Bearer {token}", without the JSON "Accept" of API requests; no limit
  // on the whole exchange, the upload stall limit instead.
  platform::http::Request prepare_upload(std::string method, std::string url,
                                         const std::optional<std::string>& token) const;
  // The absolute address of an API path, as the pipeline resolves it ("bad API path {}: {}"); an
  // address off the base's origin is refused ("{} is not an API path").
  std::expected<std::string, NetError> api_url(std::string_view path) const;
  // The token provider's current token (none when signed out).
  asio::awaitable<std::optional<std::string>> current_token() const;
  // The token provider's renewal after the service refused `rejected` with 401 (none when it has
  // none); for callers that send prepared requests themselves.
  asio::awaitable<std::optional<std::string>> renewed_token(std::string rejected) const;

  // Sends a prepared request; every failure before an answer goes through map_transport_error.
  // Any status is handed back.
  asio::awaitable<ApiResult> send_prepared(platform::http::Request request) const;

  // The request pipeline: resolves `path` against the base address, asks for the token (fails
  // with NotSignedIn, sending nothing, when `require_sign_in` and there is none), sends with the
  // compact JSON `body` ("Content-Type: application/json"), accepts 2xx and 304, turns other
  // answers into NetError::Api and, on a 401 to a sent token, asks once for a renewed token and
  // sends the same request again (NotSignedIn when there is none).
  asio::awaitable<ApiResult> request(std::string method, std::string path, std::optional<std::string> body,
                                     bool require_sign_in) const;
  asio::awaitable<ApiResult> send(std::string method, std::string path, bool require_sign_in) const;
  // Arguments are taken by value: the operation is lazy and may run after the caller's
  // temporaries are gone.
  asio::awaitable<ApiResult> send_with_body(std::string method, std::string path, json::JsonValue body,
                                            bool require_sign_in) const;

  // DELETE "/v1/uploads/{id}" (needs a signed-in user): the service drops an unfinished upload;
  // the answer's body is not read.
  asio::awaitable<std::expected<void, NetError>> abort_upload(std::string upload_id) const;

  // The calls of the web API's own domains. Each works on a copy of this client, so the returned
  // operation may outlive the value it was called on.

  // POST "/v1/downloads" (needs a signed-in user): the short-lived address of one file of a
  // version with its name, size, digests and expiry.
  asio::awaitable<std::expected<core::DownloadTicket, NetError>> download_ticket(
      core::DownloadTicketRequest request) const;

  // Social requests, each needing a signed-in user.
  // PUT "/v1/mods/{owner}/{slug}/rating" {"stars","versionId"}; the answer must be JSON.
  asio::awaitable<std::expected<json::JsonValue, NetError>> rate_mod(std::string owner, std::string slug,
                                                                     std::uint8_t stars, std::string version_id) const;
  // DELETE "/v1/mods/{owner}/{slug}/rating".
  asio::awaitable<std::expected<void, NetError>> clear_rating(std::string owner, std::string slug) const;
  // POST (on) or DELETE (off) "/v1/follow" {"targetKind","target"}.
  asio::awaitable<std::expected<void, NetError>> set_follow(std::string kind, std::string target, bool on) const;
  // POST "/v1/mods/{owner}/{slug}/comments" {"bodyMd"[,"parentId"]}: the new comment's id.
  asio::awaitable<std::expected<std::string, NetError>> post_comment(std::string owner, std::string slug,
                                                                     std::string body,
                                                                     std::optional<std::string> parent_id) const;
  // PUT "/v1/comments/{id}/pin" {"pinned"}.
  asio::awaitable<std::expected<void, NetError>> pin_comment(std::string comment_id, bool pinned) const;
  // POST "/v1/reports" {"subjectKind","subjectId","reason"[,"details"]}.
  asio::awaitable<std::expected<void, NetError>> report_content(std::string kind, std::string subject_id,
                                                                std::string reason,
                                                                std::optional<std::string> details) const;
  // POST "/v1/versions/{id}/compat-reports" {"build","works"}.
  asio::awaitable<std::expected<CompatReportResult, NetError>> report_compat(std::string version_id, std::string build,
                                                                             bool works) const;

  // GET "/v1/collections/{id}".
  asio::awaitable<std::expected<CollectionWire, NetError>> get_collection(std::string id) const;
  // POST "/v1/collections" (needs a signed-in user).
  asio::awaitable<std::expected<Created, NetError>> create_collection(NewCollectionBody body) const;

  // GET "/v1/me" (needs a signed-in user). The sign-in module and the application's own account
  // tasks share it: the latter call it get_me_app.
  asio::awaitable<std::expected<Me, NetError>> get_me() const;
  asio::awaitable<std::expected<Me, NetError>> get_me_app() const;
  // PATCH "/v1/me/settings" (needs a signed-in user); the answer is handed back as the service
  // gave it, even when it differs from the request.
  asio::awaitable<std::expected<AccountSettings, NetError>> patch_account_settings(bool show_nsfw) const;

  // GET, then the answer as one JSON value.
  asio::awaitable<std::expected<json::JsonValue, NetError>> get_json(std::string path, bool require_sign_in) const;
  // The method with the JSON body, then the answer as one JSON value.
  asio::awaitable<std::expected<json::JsonValue, NetError>> send_json(std::string method, std::string path,
                                                                  json::JsonValue body, bool require_sign_in) const;
  // The method with the JSON body, then the answer's "items" as a list of T.
  template <class T>
  asio::awaitable<std::expected<std::vector<T>, NetError>> send_for_items(std::string method, std::string path,
                                                                          json::JsonValue body,
                                                                          bool require_sign_in) const {
    auto answer = co_await send_with_body(std::move(method), std::move(path), std::move(body), require_sign_in);
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    co_return decode_items_body<T>(*answer);
  }
  // The method with the JSON body, then the answer as one record T.
  template <class T>
  asio::awaitable<std::expected<T, NetError>> send_for_record(std::string method, std::string path, json::JsonValue body,
                                                              bool require_sign_in) const {
    auto answer = co_await send_with_body(std::move(method), std::move(path), std::move(body), require_sign_in);
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    co_return decode_record_body<T>(*answer);
  }

 private:
  ApiHttpClient http_;
  std::shared_ptr<const ClientConfig> config_;
  std::shared_ptr<AccessTokenProvider> tokens_;
  // The checked base address, or why it was refused (a configuration built by hand).
  std::expected<platform::Url, NetError> base_;
};

}  // namespace qv::net
