#include "qv/shell_core/process_start.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

#include "qv/platform/log.hpp"

namespace qv::shell_core {

namespace {
using Clock = std::chrono::steady_clock;
std::once_flag g_once;
std::atomic<Clock::rep> g_start{0};
std::atomic<bool> g_marked{false};
}  // namespace

void mark_process_start() {
  std::call_once(g_once, [] {
    g_start.store(Clock::now().time_since_epoch().count());
    g_marked.store(true);
  });
}

double ms_since_start() {
  if (!g_marked.load()) return 0;
  auto elapsed = Clock::now().time_since_epoch().count() - g_start.load();
  if (elapsed <= 0) return 0;
  return std::chrono::duration<double, std::milli>(Clock::duration(elapsed)).count();
}

void on_main_page_load(std::string_view label, PageLoadPhase phase) {
  if (label != "main" || phase != PageLoadPhase::finished) return;
  platform::log_info("qv_app::startup", "main window loaded",
                     {{"ms", static_cast<long long>(std::llround(ms_since_start()))}});
}

}  // namespace qv::shell_core
