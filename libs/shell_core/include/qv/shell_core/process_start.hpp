#pragma once
// The instant the process started, for the start-up timings in the log.
#include <string_view>

namespace qv::shell_core {

// Records the start instant unless it is already recorded.
void mark_process_start();
// Milliseconds since the start instant, with fractions; 0 before it is recorded.
double ms_since_start();

enum class PageLoadPhase { started, finished };
// A finished page load of the window "main" logs "main window loaded" with the milliseconds since
// the start ("ms", rounded); anything else is ignored.
void on_main_page_load(std::string_view label, PageLoadPhase phase);

}  // namespace qv::shell_core
