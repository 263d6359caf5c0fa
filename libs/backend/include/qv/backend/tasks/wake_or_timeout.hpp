#pragma once
// The wait of the tasks that follow a wake-up signal and a period at once.
#include <chrono>

#include <asio/awaitable.hpp>

#include "qv/diagnostics/wake_signal.hpp"
#include "qv/platform/async/async_sleep.hpp"

namespace qv::backend {

// Waits for whichever comes first: a wake-up of `signal` or the end of `delay`. A stored wake-up
// ends it at once; otherwise a delay that is not positive does. True when the signal woke it.
asio::awaitable<bool> wake_or_timeout(diagnostics::WakeSignal& signal, platform::Sleeper& sleeper,
                                      std::chrono::nanoseconds delay);

}  // namespace qv::backend
