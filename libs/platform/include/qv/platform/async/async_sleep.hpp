#pragma once
// Sleeping inside a coroutine through a replaceable timer, so that tests can take the waits out.
#include <chrono>
#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace qv::platform {

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Returns after `delay`, or early when the wait is cancelled.
  virtual asio::awaitable<void> sleep(std::chrono::nanoseconds delay) = 0;
};

// A real wait on the runtime's steady timer.
class TimerSleeper final : public Sleeper {
 public:
  asio::awaitable<void> sleep(std::chrono::nanoseconds delay) override { co_await sleep_for(delay); }

  // True when the time ran out, false when the wait was cancelled.
  static asio::awaitable<bool> sleep_for(std::chrono::nanoseconds delay) {
    asio::steady_timer timer(co_await asio::this_coro::executor,
                             std::chrono::duration_cast<asio::steady_timer::duration>(delay));
    std::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
  }
  // Waits until cancelled.
  static asio::awaitable<void> forever() {
    asio::steady_timer timer(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    std::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
};

}  // namespace qv::platform
