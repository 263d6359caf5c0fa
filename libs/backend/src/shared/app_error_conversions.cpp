#include "qv/backend/shared/app_error_conversions.hpp"

#include <cerrno>

#include <fmt/format.h>

namespace qv::backend {

AppError archive_error_to_app_error(archive::ArchiveError error) {
  return AppError{ErrorCode::ArchiveInvalid, error.message(), std::nullopt};
}

AppError app_error_from_io(std::error_code error) {
  const bool os_error = error.category() == std::generic_category() || error.category() == std::system_category();
  if (!os_error) return AppError{ErrorCode::Internal, error.message(), std::nullopt};
  ErrorCode code = ErrorCode::Internal;
  switch (error.value()) {
    case ENOENT: code = ErrorCode::NotFound; break;
    case EACCES:
    case EPERM: code = ErrorCode::PermissionDenied; break;
    default: break;
  }
  return AppError{code, fmt::format("{} (os error {})", error.message(), error.value()), std::nullopt};
}

AppError app_error_from_json(const json::Error& error) {
  return AppError{ErrorCode::Validation, error.to_string(), std::nullopt};
}

AppError app_error_from_shell(std::string_view shell_error) {
  return AppError{ErrorCode::Internal, std::string(shell_error), std::nullopt};
}

}  // namespace qv::backend
