#pragma once
// The planning of a mod loader's install from the mods page: the loader is found in the install's
// loader list by its id, and the project that provides it (the one the list knows, else the one the
// web service names) is planned at any version, as an ordinary install plan.
#include <expected>
#include <string>

#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/core/install/install_service.hpp"

namespace qv::backend {

// On a blocking worker only: it waits there for the web service. `requested` is the loader's id as
// the page sent it (white space at both ends is dropped, letter case kept). Refuses a loader that
// is not listed (NOT_FOUND "Loader"), one imported from a file (CONFLICT), a listed project that is
// no mod reference (VALIDATION) and a loader no published project provides (NOT_FOUND "Loader
// package"); the planner's failures are its own.
std::expected<core::InstallPlan, AppError> plan_loader_install_blocking(const WiredServices& services,
                                                                        const std::string& install_id,
                                                                        const std::string& requested);

}  // namespace qv::backend
