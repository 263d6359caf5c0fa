#pragma once
// What the backend's periodic tasks wait with and read the time from: pauses on the runtime's
// timer, the monotonic clock and the UTC day. Tests replace all three to move time themselves.
#include <chrono>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <mutex>
#include <optional>
#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "qv/backend/app_error.hpp"
#include "qv/platform/async_signal.hpp"
#include "qv/platform/async_sleep.hpp"
#include "qv/platform/runtime.hpp"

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

// Runs `work` on the runtime's blocking pool and waits for its result. The result travels through
// a shared slot (never through the runtime's spawn), so any movable result type is safe.
template <typename R, typename F>
asio::awaitable<R> await_on_pool(platform::Runtime& runtime, F work) {
  struct Slot {
    std::mutex mutex;
    std::optional<R> value;
    std::shared_ptr<platform::AsyncSignal> done = platform::AsyncSignal::create();
  };
  auto slot = std::make_shared<Slot>();
  asio::post(runtime.blocking_executor(), [slot, work = std::move(work)]() mutable {
    R result = work();
    {
      std::lock_guard lock(slot->mutex);
      slot->value.emplace(std::move(result));
    }
    slot->done->fire();
  });
  std::error_code ec;
  auto wait = slot->done->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  co_await std::move(wait);
  std::lock_guard lock(slot->mutex);
  R out = std::move(*slot->value);
  co_return out;
}

// Runs `work` (returning std::expected<T, AppError>) on the runtime's blocking pool and waits for
// it. An exception thrown by the work comes back as INTERNAL with the exception's text.
template <typename T, typename F>
asio::awaitable<std::expected<T, AppError>> await_blocking(platform::Runtime& runtime, F work) {
  auto guarded = [work = std::move(work)]() mutable -> std::expected<T, AppError> {
    try {
      return work();
    } catch (const std::exception& e) {
      return std::unexpected(AppError{ErrorCode::Internal, e.what(), {}});
    } catch (...) {
      return std::unexpected(AppError{ErrorCode::Internal, "the background work ended abnormally", {}});
    }
  };
  auto waited = await_on_pool<std::expected<T, AppError>>(runtime, std::move(guarded));
  auto result = co_await std::move(waited);
  co_return result;
}

// Runs `work` (returning nothing) on the blocking pool and waits for it; whatever it throws is
// dropped.
template <typename F>
asio::awaitable<void> await_blocking_quietly(platform::Runtime& runtime, F work) {
  auto waited = await_blocking<void>(runtime, [work = std::move(work)]() mutable -> std::expected<void, AppError> {
    work();
    return {};
  });
  auto ignored = co_await std::move(waited);
  (void)ignored;
}

}  // namespace qv::backend
