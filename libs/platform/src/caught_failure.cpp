#include "qv/platform/caught_failure.hpp"

#include <atomic>

#include <fmt/format.h>

#include "qv/platform/log.hpp"

namespace qv::platform {

namespace {

std::atomic<PanicReporter> g_reporter{nullptr};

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
  const std::string message = fmt::format("{} failed: {}", what, text);
  if (PanicReporter reporter = g_reporter.load()) {
    reporter(message, where);
  } else {
    log_error("qv_app::crash", fmt::format("panic: {}", message),
              {{"location", fmt::format("{}:{}", where.file_name(), where.line())}});
  }
  return text;
}

}  // namespace qv::platform
