#include "qv/backend/session_task_clock.hpp"

#include <variant>

#include <asio/experimental/awaitable_operators.hpp>

#include "qv/diagnostics/crash_upload.hpp"

namespace qv::backend {

SessionTaskClock SessionTaskClock::completed() const {
  SessionTaskClock out = *this;
  if (!out.sleeper) out.sleeper = std::make_shared<platform::TimerSleeper>();
  if (!out.monotonic) out.monotonic = [] { return std::chrono::steady_clock::now(); };
  if (!out.utc_day) out.utc_day = [] { return diagnostics::utc_today_ymd(); };
  return out;
}

asio::awaitable<bool> wake_or_timeout(diagnostics::WakeSignal& signal, platform::Sleeper& sleeper,
                                      std::chrono::nanoseconds delay) {
  using namespace asio::experimental::awaitable_operators;
  if (signal.pending()) {
    co_await signal.wait();
    co_return true;
  }
  if (delay <= std::chrono::nanoseconds::zero()) co_return false;
  auto race = signal.wait() || sleeper.sleep(delay);
  auto won = co_await std::move(race);
  co_return won.index() == 0;
}

}  // namespace qv::backend
