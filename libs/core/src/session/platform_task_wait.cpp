#include "qv/core/session/platform_task_wait.hpp"

namespace qv::core::platform_task_wait_detail {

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

}  // namespace qv::core::platform_task_wait_detail
