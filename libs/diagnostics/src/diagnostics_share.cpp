#include "qv/diagnostics/diagnostics_share.hpp"

#include <fmt/format.h>

#include "qv/diagnostics/crash_report.hpp"

namespace qv::diagnostics {

std::optional<DiagnosticsError> diagnostics_share_precheck(const std::optional<std::string>& library_error,
                                                           bool signed_in) {
  if (library_error) {
    return DiagnosticsError{DiagnosticsErrorCode::internal,
                            fmt::format("The app couldn't open its library: {}", *library_error)};
  }
  if (!signed_in) return DiagnosticsError{DiagnosticsErrorCode::not_signed_in, "Sign in to Quorvel to do this."};
  return std::nullopt;
}

json::JsonValue DiagnosticsShareRequest::to_value() const {
  json::Array entries;
  entries.reserve(logs.size());
  for (const auto& entry : logs) entries.emplace_back(json::Object{{"name", entry.name}, {"text", entry.text}});
  json::Object body;
  body.insert_or_assign("accountId", account_id);
  body.insert_or_assign("appVersion", app_version);
  body.insert_or_assign("arch", std::string(report_arch()));
  body.insert_or_assign("installId", install_id);
  body.insert_or_assign("logs", std::move(entries));
  body.insert_or_assign("message", "Shared diagnostic logs");
  body.insert_or_assign("occurredAt", platform::format_rfc3339_auto(occurred_at));
  body.insert_or_assign("os", std::string(report_os()));
  return body;
}

std::expected<std::string, DiagnosticsError> report_id_from_reply(const json::JsonValue& reply) {
  if (const auto* id = reply.find("id"); id != nullptr && id->as_string() != nullptr) return *id->as_string();
  return std::unexpected(
      DiagnosticsError{DiagnosticsErrorCode::internal, "The diagnostics service did not return a report ID."});
}

asio::awaitable<std::expected<std::string, DiagnosticsError>> send_diagnostics_share(net::ApiClient api,
                                                                                      DiagnosticsShareRequest request) {
  auto reply = co_await api.send_json("POST", "/v1/crash-reports/diagnostics", request.to_value(), true);
  if (!reply) co_return std::unexpected(DiagnosticsError{DiagnosticsErrorCode::internal, fmt::format("{}", reply.error())});
  co_return report_id_from_reply(*reply);
}

}  // namespace qv::diagnostics
