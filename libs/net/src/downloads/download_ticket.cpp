#include "qv/net/downloads/download_ticket.hpp"

#include <fmt/format.h>

#include "qv/core_types/common/stored_values.hpp"
#include "qv/net/client/reply_decoders.hpp"
#include "qv/net/client/request_bodies.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::net {
namespace {

struct TicketWire {
  std::string url;
  std::string filename;
  std::string sha256;
  std::optional<std::string> blake3;
  std::uint64_t size_bytes = 0;
  platform::TimePoint expires_at{};
};

}  // namespace
}  // namespace qv::net

template <>
struct qv::json::Record<qv::net::TicketWire> {
  using R = qv::net::TicketWire;
  static constexpr std::string_view name = "Wire";
  static constexpr auto fields = std::tuple{
      json::field("url", &R::url),
      json::field("filename", &R::filename),
      json::field("sha256", &R::sha256),
      json::field("blake3", &R::blake3),
      json::field("sizeBytes", &R::size_bytes),
      json::field("expiresAt", &R::expires_at, json::required, qv::core_types::read_date_time),
  };
};

namespace qv::net {

std::string download_ticket_request_body(const core::DownloadTicketRequest& request) {
  std::string out;
  ObjectWriter w(out);
  write_json_text_field(w, "versionId", request.version_id);
  if (request.file_id) write_json_text_field(w, "fileId", *request.file_id);
  w.finish();
  return out;
}

std::expected<core::DownloadTicket, NetError> decode_download_ticket(const platform::http::Response& answer,
                                                                      std::string_view request_url) {
  auto wire = decode_record_body<TicketWire>(answer);
  if (!wire) return std::unexpected(std::move(wire.error()));
  auto sha = core_types::parse_sha256_hex(wire->sha256);
  if (!sha) {
    return std::unexpected(
        NetError::unexpected_response(std::string(request_url), fmt::format("sha256: {}", sha.error().message())));
  }
  std::optional<core_types::Digest> blake;
  if (wire->blake3 && !wire->blake3->empty()) {
    auto b = core_types::parse_blake3_hex(*wire->blake3);
    if (!b) {
      return std::unexpected(
          NetError::unexpected_response(std::string(request_url), fmt::format("blake3: {}", b.error().message())));
    }
    blake = *b;
  }
  return core::DownloadTicket{core_types::SecretText(std::move(wire->url)), std::move(wire->filename), *sha, blake,
                              wire->size_bytes, wire->expires_at};
}

namespace {

asio::awaitable<std::expected<core::DownloadTicket, NetError>> ticket_exchange(ApiClient client,
                                                                             core::DownloadTicketRequest request) {
  constexpr std::string_view kPath = "/v1/downloads";
  // The address the pipeline sends to; the digest errors name it.
  auto resolved = client.api_url(kPath);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  std::string method = "POST";
  std::string path(kPath);
  std::optional<std::string> body = download_ticket_request_body(request);
  auto answer = co_await client.request(std::move(method), std::move(path), std::move(body), true);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return decode_download_ticket(*answer, *resolved);
}

}  // namespace

asio::awaitable<std::expected<core::DownloadTicket, NetError>> ApiClient::download_ticket(
    core::DownloadTicketRequest request) const {
  return ticket_exchange(*this, std::move(request));
}

asio::awaitable<core_types::CoreResult<core::DownloadTicket>> fetch_download_ticket(const ApiClient& client,
                                                                             core::DownloadTicketRequest request) {
  auto ticket = co_await client.download_ticket(std::move(request));
  if (!ticket) co_return std::unexpected(core_error_from_net(std::move(ticket.error())));
  co_return std::move(*ticket);
}

}  // namespace qv::net
