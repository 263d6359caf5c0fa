#pragma once
// Waiting for a platform task from a plain thread: the core's services run on the blocking pool
// and wait there for the web service's answer.

#include <optional>
#include <utility>

#include <asio/awaitable.hpp>

#include "qv/core/session/platform_api.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/archive_records.hpp"

namespace qv::core {

namespace platform_task_wait_detail {

// The one body of `wait_platform_task`, built once for tasks without a result: the template below
// hands it a task of any result wrapped in a coroutine that keeps the result. Nothing when the
// task ran to its end; the error to answer otherwise (Cancelled, or INTERNAL for a task that
// threw or whose work went away before it ended).
std::optional<CoreError> wait_task(asio::awaitable<void> task, const CancelFlag* cancel);

template <class T>
asio::awaitable<void> keeping_result(PlatformTask<T> task, std::optional<CoreResult<T>>& result) {
  result.emplace(co_await std::move(task));
}

}  // namespace platform_task_wait_detail

// Awaits `task` on the calling thread and hands back its outcome. Never call it from a thread of
// the asynchronous runtime. With `cancel`: a flag already set sends nothing; one set while the
// task runs cancels the task's await (the exchange in flight is abandoned), the task is awaited to
// its end and its outcome dropped. Either way the answer is Cancelled. A task that ended before the
// flag was seen keeps its outcome.
template <class T>
CoreResult<T> wait_platform_task(PlatformTask<T> task, const CancelFlag* cancel = nullptr) {
  std::optional<CoreResult<T>> outcome;
  if (auto failed = platform_task_wait_detail::wait_task(platform_task_wait_detail::keeping_result(std::move(task), outcome), cancel)) {
    return std::unexpected(std::move(*failed));
  }
  return std::move(*outcome);
}

}  // namespace qv::core
