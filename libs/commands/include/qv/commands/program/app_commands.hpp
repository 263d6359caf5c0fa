#pragma once
// The program's own commands: its facts (`app_info`), the page's errors kept as crash reports
// (`ui_crash_report`), the diagnostics bundle (`diagnostics_export`) and the sharing of the
// support logs with the web service (`diagnostics_share`).
#include <string>

#include "qv/backend/app_info.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/desktop/desktop_shell.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/diagnostics/crash_capture.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::commands {

// The state, the runtime and the limiter must outlive the table; `env` supplies the site
// overrides; the page's errors pass `limiter` at the moments of `clock`.
void add_app_commands(CommandTable& table, AppState& state, platform::Runtime& runtime,
                      platform::EnvLookup env = platform::system_environment(),
                      diagnostics::UiErrorLimiter& limiter = diagnostics::ui_error_limiter(),
                      MonotonicClock clock = steady_clock_now());

}  // namespace qv::commands
