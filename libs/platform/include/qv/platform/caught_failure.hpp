#pragma once
// Failures the program treats as panics: an exception that ends a unit of work (blocking work, a
// command, a job, a task started on its own) is caught where that work ends, turned into the
// work's error (or its end), and reported here, once, with where it came from: through the panic
// reporter that the crash hook installs at start (a log line "panic: {}" and an app crash
// report), or, before one is installed, as an error line of the log.
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace qv::platform {

using PanicReporter = void (*)(std::string_view message, std::source_location where);

// Installed once by the crash hook; the first reporter stays.
void set_panic_reporter(PanicReporter reporter);

// The failure's text: what() of a std::exception, "(no message)" for any other thrown value.
std::string failure_text(const std::exception_ptr& failure);

// Reports one failure caught at a boundary as "{what} failed: {text}", with `where` (the place
// that started the work) as its location; returns the failure's text.
std::string report_caught_failure(std::string_view what, const std::exception_ptr& failure,
                                  std::source_location where = std::source_location::current());

}  // namespace qv::platform
