#pragma once
// Runs one piece of blocking work (library, files, a blocking HTTP call) on the runtime's blocking
// pool and lets the awaiting coroutine continue with its result on its own executor. The work is
// a plain callable posted to the pool, never a coroutine of its own (GCC 12 mishandles closures
// that coroutines hold).
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "qv/platform/async_signal.hpp"
#include "qv/platform/runtime.hpp"

namespace qv::backend {

namespace blocking_work_detail {

template <typename R>
struct Outcome {
  std::mutex mutex;
  std::optional<R> value;
  std::shared_ptr<platform::AsyncSignal> done = platform::AsyncSignal::create();
};
struct Nothing {};

template <typename Stored, typename R>
asio::awaitable<R> wait_for_outcome(std::shared_ptr<Outcome<Stored>> outcome) {
  std::error_code ec;
  co_await outcome->done->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  if constexpr (!std::is_void_v<R>) {
    std::lock_guard lock(outcome->mutex);
    co_return std::move(*outcome->value);
  }
}

}  // namespace blocking_work_detail

// Posts the work at once (it must not throw); awaiting the result continues the coroutine on its
// own executor. This function is no coroutine itself: the work is never a coroutine parameter.
template <typename F>
asio::awaitable<std::invoke_result_t<F&>> await_blocking_work(platform::Runtime& runtime, F work) {
  using R = std::invoke_result_t<F&>;
  using Stored = std::conditional_t<std::is_void_v<R>, blocking_work_detail::Nothing, R>;
  auto outcome = std::make_shared<blocking_work_detail::Outcome<Stored>>();
  asio::post(runtime.blocking_executor(), [outcome, work = std::move(work)]() mutable {
    if constexpr (std::is_void_v<R>) {
      work();
      std::lock_guard lock(outcome->mutex);
      outcome->value.emplace();
    } else {
      R result = work();
      std::lock_guard lock(outcome->mutex);
      outcome->value.emplace(std::move(result));
    }
    outcome->done->fire();
  });
  return blocking_work_detail::wait_for_outcome<Stored, R>(std::move(outcome));
}

}  // namespace qv::backend
