#pragma once
// Turning failures into app crash reports: the program's crash hook and the errors the web UI
// reports. Both write a report whatever the crash-report setting; the setting only decides the
// report's consent.
//
// The crash hook catches, on any thread:
// - an uncaught exception (std::set_terminate): the exception's what() is the message, a thrown
//   value that is no std::exception gives "(no message)", the location the line that threw (the
//   first frame of the program's own code with line information, none without); the previous
//   terminate handler then runs, so the process ends as before;
// - a failure that a boundary of the program caught (blocking work, a command, a job, a task of
//   its own, caught_failure.hpp), reported through panic_hook;
// - a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): handled with async-signal-safe
//   calls only (the report formed in a pre-allocated buffer and written with write(2) into the
//   "crash-reports" folder opened at install, O_CREAT|O_EXCL), the signal's name as message and
//   the raw frame addresses as backtrace; the previous disposition is then restored and the
//   signal raised again, so the process still ends as before.
// A start that cannot go on and a broken invariant stop the program through platform::panic
// (panic.hpp), which reports through panic_hook and ends with exit code 101.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <source_location>
#include <string>
#include <string_view>

#include "qv/diagnostics/crash_report.hpp"

namespace qv::diagnostics {

// Installs the hook once per process: later calls change nothing. Creates the folder
// "crash-reports" under the data folder (a failure leaves signal reports out; exceptions are
// still reported through the ordinary writer), keeps the 20 newest reports (the signal path
// cannot prune), and chains to the handlers installed before.
void install_panic_hook(const std::filesystem::path& data_folder, std::string version, std::string channel);

// Records one panic on the calling thread (kind "panic", the thread's name, a backtrace of this
// point, the location as short_source_path of the caller's file, ":" and its line) through the
// installed configuration: logged as "panic: {}" and written to the report folder. Nothing when
// no hook is installed, and nothing when called again from inside the hook.
void panic_hook(std::string_view message, std::source_location where = std::source_location::current());

// The short form of a source path for a report's location: "net/read" for ".../net/src/io/read".
std::string short_source_path(std::string_view path);

// An error the web UI caught, as the command "ui_crash_report" receives it.
struct UiError {
  std::string message;
  std::string source;  // "error", "rejection", "boundary"; anything else counts as "error"
  std::optional<std::string> stack;
  std::optional<std::string> component_stack;
  std::optional<std::string> location;
};

// The report of kind "js" for one UI error: cleaned (home folder, user name) and clipped
// (message 2000, location 160, backtrace 16000 characters).
CrashReport build_ui_error_report(const UiError& error, std::string_view version, std::string_view channel);

// At most 5 reports a run, each key (message "|" location) once, at least 2 seconds apart.
class UiErrorLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  bool admit(const std::string& key, Clock::time_point now);

 private:
  std::mutex mutex_;
  std::set<std::string> keys_;
  std::size_t admitted_ = 0;
  std::optional<Clock::time_point> last_;
};

// The process's limiter.
UiErrorLimiter& ui_error_limiter();

// Builds the report, asks the limiter and writes it into "crash-reports" under the data folder;
// true when written, false when the limiter refused, or the write's error.
std::expected<bool, FileFailure> record_ui_error(UiErrorLimiter& limiter, UiErrorLimiter::Clock::time_point now,
                                                 const std::filesystem::path& data_folder, std::string_view version,
                                                 std::string_view channel, const UiError& error);

}  // namespace qv::diagnostics
