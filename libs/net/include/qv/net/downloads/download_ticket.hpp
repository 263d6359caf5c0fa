#pragma once
// Download tickets: POST "/v1/downloads" hands out the short-lived signed address of one package
// file with its size and digests.
#include <expected>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "qv/core/install/download_ticket.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/net/client/net_error.hpp"

namespace qv::net {

// {"versionId":…} and, only when a file id is given, "fileId".
std::string download_ticket_request_body(const core::DownloadTicketRequest& request);

// The ticket of an accepted answer. A body that is not a ticket is UnexpectedResponse naming the
// answer's address; a bad "sha256" or "blake3" text names `request_url` ("sha256: {}", "blake3: {}").
// An empty or null "blake3" gives no BLAKE3 digest.
std::expected<core::DownloadTicket, NetError> decode_download_ticket(const platform::http::Response& answer,
                                                                      std::string_view request_url);

// `ApiClient::download_ticket` with the failure as the core's error (core_error_from_net).
asio::awaitable<core_types::CoreResult<core::DownloadTicket>> fetch_download_ticket(const ApiClient& client,
                                                                             core::DownloadTicketRequest request);

}  // namespace qv::net
