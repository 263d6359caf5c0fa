#include "qv/platform/caught_failure.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "qv/platform/log.hpp"
#include "qv/platform/panic.hpp"

namespace qv::platform {

namespace {

std::atomic<PanicReporter> g_reporter{nullptr};

void report_panic(std::string_view message, std::source_location where) {
  if (PanicReporter reporter = g_reporter.load()) {
    reporter(message, where);
  } else {
    log_error("qv_app::crash", fmt::format("panic: {}", message),
              {{"location", fmt::format("{}:{}", where.file_name(), where.line())}});
  }
}

}  // namespace

void set_panic_reporter(PanicReporter reporter) {
  PanicReporter none = nullptr;
  g_reporter.compare_exchange_strong(none, reporter);
}

std::string failure_text(const std::exception_ptr& failure) {
  if (!failure) return "(no message)";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "(no message)";
  }
}

std::string report_caught_failure(std::string_view what, const std::exception_ptr& failure, std::source_location where) {
  std::string text = failure_text(failure);
  report_panic(fmt::format("{} failed: {}", what, text), where);
  return text;
}

void panic(std::string_view message, std::source_location where) {
  report_panic(message, where);
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // No exit handlers: other threads may still be running when an invariant breaks.
  std::_Exit(101);
}

}  // namespace qv::platform
