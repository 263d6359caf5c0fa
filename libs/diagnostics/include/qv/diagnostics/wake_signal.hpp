#pragma once
// A wake-up signal with at most one stored permit: raise() wakes the one task that waits, or
// stores a permit when none waits (raising again adds nothing), so the next wait returns at once.
// raise() never blocks and may be called from any thread.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "qv/platform/async/async_notifier.hpp"

namespace qv::diagnostics {

class WakeSignal {
 public:
  WakeSignal() = default;
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  void raise() {
    platform::detail::Fire woken;
    {
      std::lock_guard lock(mutex_);
      woken = waiters_.take_first();
      if (!woken) permit_ = true;
    }
    if (woken) {
      woken({});
    }
    plain_wake_.notify_one();
  }

  // Whether a permit is stored (it stays stored).
  bool pending() const {
    std::lock_guard lock(mutex_);
    return permit_;
  }

  // Takes a stored permit at once, else waits for a raise. Honours asio's per-operation
  // cancellation (so it can race a timer); a cancelled wait simply returns.
  template <typename Token>
  auto async_wait(Token&& token) {
    return asio::async_initiate<Token, void(std::error_code)>(
        [this](auto handler) {
          waiters_.park(std::move(handler), mutex_, [&] {
            if (!permit_) return false;
            permit_ = false;
            return true;
          });
        },
        token);
  }
  asio::awaitable<void> wait() {
    std::error_code ec;
    co_await async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }

  // For plain threads: takes a permit, waiting at most `timeout`; true when one was taken.
  bool wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const bool taken = plain_wake_.wait_for(lock, timeout, [&] { return permit_; });
    if (taken) permit_ = false;
    return taken;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable plain_wake_;
  bool permit_ = false;
  platform::detail::WaiterList waiters_;
};

}  // namespace qv::diagnostics
