#pragma once
// The diagnostics writers' failures as the page's errors: the same code and message, no details.
#include "qv/backend/shared/app_error.hpp"
#include "qv/diagnostics/diagnostics_error.hpp"

namespace qv::backend {

AppError app_error_from_diagnostics(const diagnostics::DiagnosticsError& error);

}  // namespace qv::backend
