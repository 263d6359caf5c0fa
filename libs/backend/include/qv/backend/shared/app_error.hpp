#pragma once
// The error record the web interface receives from every failed command and job: a code of the
// fixed list, an English message and optional details.
#include <optional>
#include <string>
#include <string_view>

#include "qv/core_types/common/error.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

using core_types::ErrorCode;

struct AppError {
  ErrorCode code = ErrorCode::Internal;
  std::string message;
  std::optional<json::JsonValue> details;

  // The page's form of a core failure: the core's code, message and details (a running game gets
  // the page's fixed text and no details, a cancelled operation INTERNAL with {"cancelled": true}).
  static AppError from_core_error(core_types::CoreError error);

  friend bool operator==(const AppError&, const AppError&) = default;
};

// "NotSignedIn" ... "Internal".
std::string_view error_code_debug_text(ErrorCode code);

// {"code": "<JSON text>", "message": ..., "details": ...}, "details" left out when the error has
// none (a details value of JSON null is kept).
json::JsonValue app_error_to_json(const AppError& error);

// The text of an error in log records: its code, ": " and its message ("OFFLINE: ...").
std::string app_error_text(const AppError& error);

// AppError { code: NotFound, message: "Profile not found.", details: None }
std::string app_error_debug_text(const AppError& error);

}  // namespace qv::backend
