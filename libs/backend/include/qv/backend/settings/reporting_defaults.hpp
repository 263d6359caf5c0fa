#pragma once
// The one-time step after a successful start of the real backend that settles the reporting
// defaults: a stored "app.settings" gets "telemetry" and "crashReports" switched on, whatever they
// held, and "app.reportingDefaults" = 1 marks the step as done. Once it is done, the user's later
// choices stand: the step never runs again.
#include <optional>

#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/library_repo.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

inline constexpr const char* kReportingDefaultsKey = "app.reportingDefaults";

// Whether the stored marker says the step has run: a JSON whole number above 0. Absent, 0,
// negative, fractional numbers and other kinds all mean it has not.
bool reporting_defaults_done(const std::optional<json::JsonValue>& marker);

// The step itself, on a repository inside one write transaction: with a settings object, sets
// "telemetry" and "crashReports" to true (other members unchanged, missing ones added) and stores
// the object back under "app.settings"; then, with or without one, stores 1 under the marker.
// Stops at the first repository error and returns it.
core_types::CoreResult<void> apply_reporting_defaults(core_types::LibraryRepo& tx,
                                                      std::optional<json::Object> settings);

// The start's call: reads the marker and, when the step has not run, "app.settings" (anything but
// an object counts as none) and runs the step in one transaction. A failure is logged as the
// warning "could not apply the reporting defaults: {}" (target qv_app::backend::real) and the
// start goes on; the next start tries again.
void apply_reporting_defaults_at_start(core_types::LibraryRepo& repo);

}  // namespace qv::backend
