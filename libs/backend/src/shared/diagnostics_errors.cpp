#include "qv/backend/shared/diagnostics_errors.hpp"

#include "qv/backend/shared/app_error_conversions.hpp"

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

AppError app_error_from_file_failure(const diagnostics::FileFailure& failure) {
  AppError error = app_error_from_io(failure.code);
  error.message = failure.message;
  return error;
}

}  // namespace qv::backend
