#include "qv/diagnostics/diagnostics_error.hpp"

namespace qv::diagnostics {

const char* diagnostics_error_code_name(DiagnosticsErrorCode code) {
  switch (code) {
    case DiagnosticsErrorCode::validation: return "VALIDATION";
    case DiagnosticsErrorCode::internal: return "INTERNAL";
    case DiagnosticsErrorCode::not_found: return "NOT_FOUND";
    case DiagnosticsErrorCode::permission_denied: return "PERMISSION_DENIED";
    case DiagnosticsErrorCode::not_signed_in: return "NOT_SIGNED_IN";
  }
  return "INTERNAL";
}

DiagnosticsError diagnostics_error_from_io(const std::error_code& code, std::string message) {
  DiagnosticsErrorCode kind = DiagnosticsErrorCode::internal;
  if (code == std::errc::no_such_file_or_directory) kind = DiagnosticsErrorCode::not_found;
  if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted) {
    kind = DiagnosticsErrorCode::permission_denied;
  }
  return DiagnosticsError{kind, std::move(message)};
}

}  // namespace qv::diagnostics
