#include "qv/backend/shared/app_error_conversions.hpp"

#include <system_error>

#include <fmt/format.h>

namespace qv::backend {

AppError archive_error_to_app_error(archive::ArchiveError error) {
  return AppError{ErrorCode::ArchiveInvalid, error.message(), std::nullopt};
}

AppError app_error_from_io(std::error_code error) {
  // The kind is the error's own condition, whatever its category: an error of the program's own
  // (a reader's, say) that means "not found" or "refused" is answered as such too.
  ErrorCode code = ErrorCode::Internal;
  if (error == std::errc::no_such_file_or_directory) {
    code = ErrorCode::NotFound;
  } else if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    code = ErrorCode::PermissionDenied;
  }
  const bool os_error = error.category() == std::generic_category() || error.category() == std::system_category();
  if (!os_error) return AppError{code, error.message(), std::nullopt};
  return AppError{code, fmt::format("{} (os error {})", error.message(), error.value()), std::nullopt};
}

AppError app_error_from_json(const json::Error& error) {
  return AppError{ErrorCode::Validation, error.to_string(), std::nullopt};
}

AppError app_error_from_shell(std::string_view shell_error) {
  return AppError{ErrorCode::Internal, std::string(shell_error), std::nullopt};
}

}  // namespace qv::backend
