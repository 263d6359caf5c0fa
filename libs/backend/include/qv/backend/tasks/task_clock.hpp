#pragma once
// What the backend's periodic tasks wait with and read the time from: pauses on the runtime's
// timer, the monotonic clock and the UTC day. Tests replace all three to move time themselves.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "qv/platform/async/async_sleep.hpp"

namespace qv::backend {

struct TaskClock {
  using Monotonic = std::chrono::steady_clock::time_point;
  std::shared_ptr<platform::Sleeper> sleeper;  // the runtime's steady timer by default
  std::function<Monotonic()> monotonic;        // steady_clock::now by default
  std::function<std::string()> utc_day;        // today's UTC date as "%Y-%m-%d" by default

  // The runtime's timer and the system's clocks.
  static TaskClock system();
  // Fills every member left empty from system().
  TaskClock completed() const;
};

}  // namespace qv::backend
