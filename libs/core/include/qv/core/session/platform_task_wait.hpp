#pragma once
// Waiting for a platform task from a plain thread: the core's services run on the blocking pool
// and wait there for the web service's answer.

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "qv/core/session/platform_api.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/archive_records.hpp"

namespace qv::core {

namespace platform_task_wait_detail {

// How often a waiter with a cancel flag looks at it.
inline constexpr std::chrono::milliseconds kCancelPoll{10};

// Runs `context` on the calling thread until `ended` is set or nothing is left to run. Once the
// cancel flag is seen set, `signal` is emitted (once) and `cancelled` set; the task is still run
// to its end. After the end it runs on until no other thread holds work on the context. False
// when the task's work went away before it ended.
bool drive(asio::io_context& context, const bool& ended, asio::cancellation_signal& signal, const CancelFlag* cancel,
           bool& cancelled);

}  // namespace platform_task_wait_detail

// Awaits `task` on the calling thread and hands back its outcome. Never call it from a thread of
// the asynchronous runtime. With `cancel`: a flag already set sends nothing; one set while the
// task runs cancels the task's await (the exchange in flight is abandoned), the task is awaited to
// its end and its outcome dropped. Either way the answer is Cancelled. A task that ended before the
// flag was seen keeps its outcome.
template <class T>
CoreResult<T> wait_platform_task(PlatformTask<T> task, const CancelFlag* cancel = nullptr) {
  if (cancel != nullptr && cancel->load()) return std::unexpected(CoreError::cancelled());
  asio::io_context context(1);
  asio::cancellation_signal signal;
  std::optional<CoreResult<T>> outcome;
  std::exception_ptr thrown;
  bool ended = false;
  asio::co_spawn(context, std::move(task),
                 asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr failure, CoreResult<T> result) {
                   ended = true;
                   thrown = failure;
                   if (!failure) outcome.emplace(std::move(result));
                 }));
  bool cancelled = false;
  const bool finished = platform_task_wait_detail::drive(context, ended, signal, cancel, cancelled);
  if (cancelled) return std::unexpected(CoreError::cancelled());
  if (!finished) return std::unexpected(CoreError::internal("the web service call ended without a result"));
  if (thrown) {
    try {
      std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
      return std::unexpected(CoreError::internal(e.what()));
    } catch (...) {
      return std::unexpected(CoreError::internal("the web service call failed"));
    }
  }
  return std::move(*outcome);
}

}  // namespace qv::core
