#include "qv/backend/tasks/wake_or_timeout.hpp"

#include <variant>

#include <asio/experimental/awaitable_operators.hpp>

namespace qv::backend {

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
