#pragma once
// The failures of the lower layers that reach the page unchanged, as error records: package
// archive errors, file-system errors, JSON read or write errors and the window shell's refusals.
#include <string_view>
#include <system_error>

#include "qv/archive/error.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/platform/json/error.hpp"

namespace qv::backend {

// ARCHIVE_INVALID with the archive error's text, no details.
AppError archive_error_to_app_error(archive::ArchiveError error);

// By the error's kind (its condition, for a system error its errno): not found NOT_FOUND, refused
// access PERMISSION_DENIED, anything else INTERNAL. The message is the error's text, for a system
// error followed by " (os error N)". No details.
AppError app_error_from_io(std::error_code error);

// VALIDATION with the reader's or writer's description, followed by " at line L column C" when
// the error has a position. No details.
AppError app_error_from_json(const json::Error& error);

// A refusal of the window shell (a window request it cannot carry out, a menu text it does not
// take): INTERNAL with the shell's text, no details.
AppError app_error_from_shell(std::string_view shell_error);

}  // namespace qv::backend
