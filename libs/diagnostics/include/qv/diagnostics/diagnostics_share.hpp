#pragma once
// Sending the support log bundle to the web service for the signed-in user: the body with the
// account, installation and program facts, POST "/v1/crash-reports/diagnostics" with the
// session, and the report id of the reply. It stores nothing and logs nothing.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "qv/diagnostics/diagnostics_error.hpp"
#include "qv/diagnostics/support_logs.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/platform/time.hpp"

namespace qv::diagnostics {

// The checks before anything is gathered, in order: a library that failed to open (INTERNAL
// "The app couldn't open its library: {}"), then the sign-in state, which must be "signedIn"
// (NOT_SIGNED_IN "Sign in to Quorvel to do this."; offline grace is refused too).
std::optional<DiagnosticsError> diagnostics_share_precheck(const std::optional<std::string>& library_error,
                                                           bool signed_in);

// The request body. Besides these members it carries three fixed ones: "arch" "x86_64" (the
// report's architecture), "message" "Shared diagnostic logs" and "os", which this Linux build
// gives as "linux" like its crash reports, not the "windows" of the Windows program.
struct DiagnosticsShareRequest {
  std::string account_id;
  std::string app_version;
  std::string install_id;
  std::vector<SupportLogEntry> logs;  // in bundle order, taken over unchanged
  platform::TimePoint occurred_at;    // when the body is built, after the bundle is complete

  // The eight members in ascending key order, the entries as {"name", "text"}.
  json::JsonValue to_value() const;
};

// The text member "id" of the reply, else INTERNAL "The diagnostics service did not return a
// report ID.".
std::expected<std::string, DiagnosticsError> report_id_from_reply(const json::JsonValue& reply);

// Sends the body (session required); a failed request is INTERNAL with the client's error text.
asio::awaitable<std::expected<std::string, DiagnosticsError>> send_diagnostics_share(net::ApiClient api,
                                                                                      DiagnosticsShareRequest request);

}  // namespace qv::diagnostics
