#pragma once
// The one-time step after a successful start of the real backend that marks the reporting
// defaults as settled ("app.reportingDefaults" = 1).
//
// The user's stored choices are kept as they are: "telemetry" and "crashReports" of a stored
// "app.settings" are never switched on by this step (a recorded "no" stays "no"); where nothing is
// stored, the settings defaults apply.
#include <optional>

#include "qv/core_types/error.hpp"
#include "qv/core_types/library_repo.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

inline constexpr const char* kReportingDefaultsKey = "app.reportingDefaults";

// Whether the stored marker says the step has run: a JSON whole number above 0. Absent, 0,
// negative, fractional numbers and other kinds all mean it has not.
bool reporting_defaults_done(const std::optional<json::Value>& marker);

// Reads the marker and, when the step has not run, stores 1 under it in one transaction.
core_types::CoreResult<void> apply_reporting_defaults(core_types::LibraryRepo& repo);

// The start's call: a failure is logged as the warning "could not apply the reporting defaults: {}"
// (target qv_app::backend::real) and the start goes on; the next start tries again.
void apply_reporting_defaults_at_start(core_types::LibraryRepo& repo);

}  // namespace qv::backend
