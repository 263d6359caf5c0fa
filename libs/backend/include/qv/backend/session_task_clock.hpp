#pragma once
// What the session tasks (telemetry and crash uploads, the game crash retry, the studio watcher)
// wait with: pauses on the runtime's timer and the monotonic clock. Tests hand in a clock they
// move themselves, so no test sleeps.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "qv/diagnostics/wake_signal.hpp"
#include "qv/platform/async_sleep.hpp"

namespace qv::backend {

struct SessionTaskClock {
  using Monotonic = std::chrono::steady_clock::time_point;
  std::shared_ptr<platform::Sleeper> sleeper;  // the runtime's steady timer when empty
  std::function<Monotonic()> monotonic;        // steady_clock::now when empty
  std::function<std::string()> utc_day;        // today's UTC date "%Y-%m-%d" when empty

  // Every member left empty filled with the system's.
  SessionTaskClock completed() const;
  Monotonic now() const { return monotonic(); }
};

// Waits for whichever comes first: a wake-up of `signal` or the end of `delay`; a stored wake-up
// ends it at once, and a delay that is not positive ends it at once otherwise. True when the
// signal woke it.
asio::awaitable<bool> wake_or_timeout(diagnostics::WakeSignal& signal, platform::Sleeper& sleeper,
                                      std::chrono::nanoseconds delay);

}  // namespace qv::backend
