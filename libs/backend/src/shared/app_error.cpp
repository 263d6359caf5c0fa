#include "qv/backend/shared/app_error.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"
#include "qv/store/store_error.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kAppErrorLog = "qv_app::backend::real";

// What the page says of a file that did not match its digests: that it was damaged and not used,
// and that trying again gets a fresh copy.
std::string damaged_file_text(std::string_view file) {
  // Named by its file name alone: a partial download or a copy is named by its whole path.
  const std::string name = platform::utf8_lossy(std::filesystem::path(std::string(file)).filename().string());
  if (name.empty()) return "A file was damaged on the way, so it was not used. Try again to get a fresh copy.";
  return fmt::format("{} was damaged on the way, so it was not used. Try again to get a fresh copy.", name);
}

}  // namespace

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
  if (const auto* damaged = error.get_if<core_types::error_kind::HashMismatch>()) {
    // The core's text names both digests, which say nothing to a player: they go to the log (and
    // stay in the details), and the page says what happened and what to do. Every file checked
    // against its digests (a download, a package, a copy in a library move) was fetched or copied,
    // and the copy that did not match is not used.
    platform::log_info(kAppErrorLog, "a file did not match its checksums",
                       {{"file", damaged->file}, {"expected", damaged->expected}, {"actual", damaged->actual}});
    out.message = damaged_file_text(damaged->file);
  }
  if (payload.details) {
    // The core writes its details as compact JSON text; a text that does not read back is a defect
    // of the core and leaves the details out rather than failing the error itself.
    if (auto value = json::parse(*payload.details)) out.details = std::move(*value);
  }
  return out;
}

json::Value app_error_to_json(const AppError& error) {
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
