#include "qv/backend/tasks/task_clock.hpp"


#include "qv/diagnostics/crash_upload.hpp"

namespace qv::backend {

TaskClock TaskClock::system() {
  TaskClock clock;
  clock.sleeper = std::make_shared<platform::TimerSleeper>();
  clock.monotonic = [] { return std::chrono::steady_clock::now(); };
  clock.utc_day = [] { return diagnostics::utc_today_ymd(); };
  return clock;
}

TaskClock TaskClock::completed() const {
  TaskClock out = *this;
  TaskClock defaults = system();
  if (!out.sleeper) out.sleeper = std::move(defaults.sleeper);
  if (!out.monotonic) out.monotonic = std::move(defaults.monotonic);
  if (!out.utc_day) out.utc_day = std::move(defaults.utc_day);
  return out;
}

}  // namespace qv::backend
