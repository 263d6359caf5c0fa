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

#include <asio/awaitable.hpp>

#include "qv/backend/app_error.hpp"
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

// An error's text in log records: its code, ": " and its message ("OFFLINE: ...").
std::string app_error_text(const AppError& error);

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
  auto waited = platform::run_blocking(runtime, std::move(guarded));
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
