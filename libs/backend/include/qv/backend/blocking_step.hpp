#pragma once
// One piece of library or file work of a real operation, run on the runtime's blocking pool and
// awaited by the operation. The work runs once and to its end even when the awaiting call goes
// away (its result is then dropped); what it needs, it owns. An exception out of the work becomes
// INTERNAL with its text.
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "qv/backend/app_error.hpp"
#include "qv/platform/async_signal.hpp"
#include "qv/platform/runtime.hpp"

namespace qv::backend {

namespace blocking_step_detail {

template <class Result>
struct Outcome {
  std::mutex mutex;
  std::optional<Result> result;
  std::shared_ptr<platform::AsyncSignal> done = platform::AsyncSignal::create();
};

}  // namespace blocking_step_detail

// `work()` returns std::expected<T, AppError>; `what` names the work in the INTERNAL texts.
template <class Work>
auto run_blocking_step(platform::Runtime& runtime, std::string what, Work work)
    -> asio::awaitable<std::invoke_result_t<Work&>> {
  using Result = std::invoke_result_t<Work&>;
  auto outcome = std::make_shared<blocking_step_detail::Outcome<Result>>();
  asio::post(runtime.blocking_executor(), [outcome, what, work = std::move(work)]() mutable {
    std::optional<Result> result;
    try {
      result.emplace(work());
    } catch (const std::exception& e) {
      result.emplace(std::unexpected(AppError{ErrorCode::Internal, what + " failed: " + e.what(), std::nullopt}));
    }
    {
      std::lock_guard lock(outcome->mutex);
      outcome->result = std::move(result);
    }
    outcome->done->fire();
  });
  std::error_code ec;
  co_await outcome->done->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  std::lock_guard lock(outcome->mutex);
  if (!outcome->result) {
    co_return Result(std::unexpected(AppError{ErrorCode::Internal, what + " ended without a result", std::nullopt}));
  }
  co_return std::move(*outcome->result);
}

}  // namespace qv::backend
