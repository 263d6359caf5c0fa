#pragma once
// The core's install plan as the page's plan record, through its JSON form.
#include <expected>

#include "qv/backend/app_error.hpp"
#include "qv/backend/install_plan.hpp"
#include "qv/core/install_service.hpp"

namespace qv::backend {

// The plan written as JSON and read back as the page's record; a part that does not read fails
// with INTERNAL "unexpected data shape: {reason}".
std::expected<InstallPlan, AppError> reshape_install_plan(const core::InstallPlan& plan);

}  // namespace qv::backend
