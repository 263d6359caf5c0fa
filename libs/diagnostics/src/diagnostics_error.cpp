#include "qv/diagnostics/diagnostics_error.hpp"

namespace qv::diagnostics {

DiagnosticsError diagnostics_error_from_io(const std::error_code& code, std::string message) {
  DiagnosticsErrorCode kind = DiagnosticsErrorCode::internal;
  if (code == std::errc::no_such_file_or_directory) kind = DiagnosticsErrorCode::not_found;
  if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted) {
    kind = DiagnosticsErrorCode::permission_denied;
  }
  return DiagnosticsError{kind, std::move(message)};
}

}  // namespace qv::diagnostics
