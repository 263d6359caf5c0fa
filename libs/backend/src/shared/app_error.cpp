#include "qv/backend/shared/app_error.hpp"

#include <fmt/format.h>

#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/store/store_error.hpp"

namespace qv::backend {

std::string_view error_code_debug_text(ErrorCode code) {
  switch (code) {
    case ErrorCode::NotSignedIn: return "NotSignedIn";
    case ErrorCode::Offline: return "Offline";
    case ErrorCode::NotFound: return "NotFound";
    case ErrorCode::Validation: return "Validation";
    case ErrorCode::Conflict: return "Conflict";
    case ErrorCode::GameNotFound: return "GameNotFound";
    case ErrorCode::GameRunning: return "GameRunning";
    case ErrorCode::DeployFailed: return "DeployFailed";
    case ErrorCode::DeployDrift: return "DeployDrift";
    case ErrorCode::DownloadFailed: return "DownloadFailed";
    case ErrorCode::HashMismatch: return "HashMismatch";
    case ErrorCode::ArchiveInvalid: return "ArchiveInvalid";
    case ErrorCode::DependencyUnsatisfied: return "DependencyUnsatisfied";
    case ErrorCode::PermissionDenied: return "PermissionDenied";
    case ErrorCode::ApiError: return "ApiError";
    case ErrorCode::Internal: return "Internal";
  }
  return "Internal";
}

AppError AppError::from_core_error(core_types::CoreError error) {
  // The page names the game, whatever the core's own text for a running game says.
  if (error.is<core_types::error_kind::GameRunning>()) {
    return AppError{core_types::ErrorCode::GameRunning, "GTA VI is running. Close the game first, then try again.",
                    std::nullopt};
  }
  auto payload = error.to_payload();
  AppError out{payload.code, std::move(payload.message), std::nullopt};
  if (payload.details) {
    // The core writes its details as compact JSON text; a text that does not read back is a defect
    // of the core and leaves the details out rather than failing the error itself.
    if (auto value = json::parse(*payload.details)) out.details = std::move(*value);
  }
  return out;
}

// Put as "code", "message", then "details" (left out, not null, when there are none). An object
// value, so its text lists them in name order: "code", "details", "message", like every object
// the program writes, although the record itself reads "code", "message", "details": one text has
// one order. The page reads the members by name, and a missing "details" as none.
json::JsonValue app_error_to_json(const AppError& error) {
  json::Object out{{"code", std::string(core_types::error_code_text(error.code))}, {"message", error.message}};
  if (error.details) out.insert_or_assign("details", *error.details);
  return out;
}

std::string app_error_text(const AppError& error) {
  return fmt::format("{}: {}", core_types::error_code_text(error.code), error.message);
}

std::string app_error_debug_text(const AppError& error) {
  std::string details = "None";
  if (error.details) details = "Some(" + json::to_compact(*error.details) + ")";
  return fmt::format("AppError {{ code: {}, message: {}, details: {} }}", error_code_debug_text(error.code),
                     store::quote_value(error.message), details);
}

}  // namespace qv::backend
