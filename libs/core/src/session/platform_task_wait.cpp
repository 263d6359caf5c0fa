#include "qv/core/session/platform_task_wait.hpp"

#include <chrono>
#include <exception>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

namespace qv::core::platform_task_wait_detail {

namespace {

// How often a waiter with a cancel flag looks at it.
constexpr std::chrono::milliseconds kCancelPoll{10};

// Runs `context` on the calling thread until `ended` is set or nothing is left to run. Once the
// cancel flag is seen set, `signal` is emitted (once) and `cancelled` set; the task is still run
// to its end. After the end it runs on until no other thread holds work on the context. False
// when the task's work went away before it ended.
bool drive(asio::io_context& context, const bool& ended, asio::cancellation_signal& signal, const CancelFlag* cancel,
           bool& cancelled) {
  while (!ended) {
    if (cancel == nullptr) {
      context.run_one();
    } else {
      context.run_one_for(kCancelPoll);
    }
    if (ended) break;
    if (context.stopped()) return false;
    if (!cancelled && cancel != nullptr && cancel->load()) {
      cancelled = true;
      signal.emit(asio::cancellation_type::all);
    }
  }
  // The work the task handed to other threads may still hold on to the context for a moment
  // after its answer came back (an HTTP transfer lets go of its claim on the awaiting side's
  // executor only after dispatching the answer): the context lives until the last claim is gone.
  context.restart();
  context.run();
  return true;
}

}  // namespace

std::optional<CoreError> wait_task(asio::awaitable<void> task, const CancelFlag* cancel) {
  if (cancel != nullptr && cancel->load()) return CoreError::cancelled();
  asio::io_context context(1);
  asio::cancellation_signal signal;
  std::exception_ptr thrown;
  bool ended = false;
  asio::co_spawn(context, std::move(task), asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr failure) {
                   ended = true;
                   thrown = failure;
                 }));
  bool cancelled = false;
  const bool finished = drive(context, ended, signal, cancel, cancelled);
  if (cancelled) return CoreError::cancelled();
  if (!finished) return CoreError::internal("the web service call ended without a result");
  if (thrown) {
    try {
      std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
      return CoreError::internal(e.what());
    } catch (...) {
      return CoreError::internal("the web service call failed");
    }
  }
  return std::nullopt;
}

}  // namespace qv::core::platform_task_wait_detail
