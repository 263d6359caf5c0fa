#pragma once
// The diagnostics writers' failures as the page's errors: the same code and message, no details.
#include "qv/backend/shared/app_error.hpp"
#include "qv/diagnostics/diagnostics_error.hpp"
#include "qv/diagnostics/replace_file.hpp"

namespace qv::backend {

AppError app_error_from_diagnostics(const diagnostics::DiagnosticsError& error);
// A failed report write: the code of app_error_from_io, the writer's own message.
AppError app_error_from_file_failure(const diagnostics::FileFailure& failure);

}  // namespace qv::backend
