#include "qv/backend/shared/diagnostics_errors.hpp"

namespace qv::backend {

AppError app_error_from_diagnostics(const diagnostics::DiagnosticsError& error) {
  ErrorCode code = ErrorCode::Internal;
  switch (error.code) {
    case diagnostics::DiagnosticsErrorCode::validation: code = ErrorCode::Validation; break;
    case diagnostics::DiagnosticsErrorCode::internal: code = ErrorCode::Internal; break;
    case diagnostics::DiagnosticsErrorCode::not_found: code = ErrorCode::NotFound; break;
    case diagnostics::DiagnosticsErrorCode::permission_denied: code = ErrorCode::PermissionDenied; break;
    case diagnostics::DiagnosticsErrorCode::not_signed_in: code = ErrorCode::NotSignedIn; break;
  }
  return AppError{code, error.message, std::nullopt};
}

}  // namespace qv::backend
