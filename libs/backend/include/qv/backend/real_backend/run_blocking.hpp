#pragma once
// Blocking work of the real backend (database and file work, synchronous web calls) runs on the
// runtime's blocking pool while the awaiting task waits without holding a runtime worker, and the
// task resumes on its own executor with the work's answer.
//
// The work runs once and to its end even when the wait goes away (the losing side of `||`, a
// cancelled operation): its answer is then dropped, so whatever it needs it owns. A work that
// throws, or that the pool drops without running it, answers INTERNAL with no details and the
// runtime's text for the failed task (task_failure.hpp); one that throws is reported as a panic
// too (caught_failure.hpp).
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "qv/backend/shared/app_error.hpp"
#include "qv/platform/async/async_signal.hpp"
#include "qv/platform/async/post_job.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/async/task_failure.hpp"
#include "qv/platform/caught_failure.hpp"

namespace qv::backend {

namespace run_blocking_detail {

// A work answering std::expected<T, AppError> keeps its answer; any other answer R (void too)
// travels as std::expected<R, AppError>.
template <class R>
struct Answer {
  using type = std::expected<R, AppError>;
};
template <class T>
struct Answer<std::expected<T, AppError>> {
  using type = std::expected<T, AppError>;
};

template <class Result>
struct Outcome {
  std::mutex mutex;
  std::optional<Result> result;
  std::shared_ptr<platform::AsyncSignal> done = platform::AsyncSignal::create();
};

// The pool's end of one work item. Wakes the waiter when it is destroyed, so a work item that the
// pool drops without running it still ends the wait (with no answer).
template <class Result>
class Delivery {
 public:
  explicit Delivery(std::shared_ptr<Outcome<Result>> outcome) : outcome_(std::move(outcome)) {}
  Delivery(Delivery&& other) noexcept : outcome_(std::move(other.outcome_)) {}
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;
  Delivery& operator=(Delivery&&) = delete;
  ~Delivery() {
    if (outcome_) outcome_->done->fire();
  }

  void deliver(Result result) {
    {
      std::lock_guard lock(outcome_->mutex);
      outcome_->result.emplace(std::move(result));
    }
    outcome_->done->fire();
  }

 private:
  std::shared_ptr<Outcome<Result>> outcome_;
};

inline std::string reported_name(const std::string& what) {
  return what.empty() ? std::string("the background work") : what;
}

// A work that throws is reported (caught_failure.hpp) with `what` and `where`, the place that
// handed it over, and answers the runtime's text for task `task`.
template <class Result, class Work>
Result answer_of(Work& work, std::uint64_t task, const std::string& what, const std::source_location& where) {
  using R = std::invoke_result_t<Work&>;
  try {
    if constexpr (std::is_void_v<R>) {
      work();
      return Result{};
    } else if constexpr (std::is_same_v<R, Result>) {
      return work();
    } else {
      return Result(std::in_place, work());
    }
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    platform::report_caught_failure(reported_name(what), failure, where);
    return Result(std::unexpected(AppError{ErrorCode::Internal, platform::task_panicked_text(task, failure), std::nullopt}));
  }
}

}  // namespace run_blocking_detail

// What `run_blocking` answers for a work of type Work.
template <class Work>
using BlockingAnswer = typename run_blocking_detail::Answer<std::invoke_result_t<Work&>>::type;

// Runs `work()` on `pool` as one blocking task and waits for it. A work that throws answers
// INTERNAL "task {n} panicked with message {its text, quoted}" ("task {n} panicked" for a thrown
// value that is no exception); a work the pool drops unrun answers "task {n} was cancelled". `what`
// names the work only in the panic report, which is located at the caller.
template <class Work>
auto run_blocking(asio::any_io_executor pool, Work work, std::string what = {},
                  std::source_location where = std::source_location::current())
    -> asio::awaitable<BlockingAnswer<Work>> {
  using Result = BlockingAnswer<Work>;
  auto outcome = std::make_shared<run_blocking_detail::Outcome<Result>>();
  const std::uint64_t task = platform::next_blocking_task_number();
  platform::post_job(pool, [delivery = run_blocking_detail::Delivery<Result>(outcome), task, what, where, work = std::move(work)]() mutable {
    delivery.deliver(run_blocking_detail::answer_of<Result>(work, task, what, where));
  });
  // Named before the await: g++ 12 destroys a temporary of an awaited expression twice. Whether
  // it was fired or cancelled, the answer (or its absence) below decides.
  auto wait = outcome->done->wait();
  (void)co_await std::move(wait);
  std::lock_guard lock(outcome->mutex);
  if (!outcome->result) {
    co_return Result(std::unexpected(AppError{ErrorCode::Internal, platform::task_cancelled_text(task), std::nullopt}));
  }
  co_return std::move(*outcome->result);
}

// The same on the runtime's blocking pool.
template <class Work>
auto run_blocking(platform::Runtime& runtime, Work work, std::string what = {},
                  std::source_location where = std::source_location::current())
    -> asio::awaitable<BlockingAnswer<Work>> {
  return run_blocking(runtime.blocking_executor(), std::move(work), std::move(what), where);
}

}  // namespace qv::backend
