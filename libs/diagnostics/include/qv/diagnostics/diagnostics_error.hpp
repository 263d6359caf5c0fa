#pragma once
// The failures of the two diagnostics commands, in the terms of the UI's error codes; the backend
// turns them into its AppError unchanged (code, message, details null).
#include <cstdint>
#include <string>
#include <system_error>

namespace qv::diagnostics {

enum class DiagnosticsErrorCode : std::uint8_t { validation, internal, not_found, permission_denied, not_signed_in };

struct DiagnosticsError {
  DiagnosticsErrorCode code = DiagnosticsErrorCode::internal;
  std::string message;
  friend bool operator==(const DiagnosticsError&, const DiagnosticsError&) = default;
};

// An I/O failure: NOT_FOUND for "not found", PERMISSION_DENIED for "permission denied", INTERNAL
// otherwise; the message is the error's text.
DiagnosticsError diagnostics_error_from_io(const std::error_code& code, std::string message);

}  // namespace qv::diagnostics
