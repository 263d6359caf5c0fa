#pragma once
// A change counter that coroutines can wait on: notify() raises it and wakes every waiter; close()
// marks the sending side gone and wakes them too. Waits honour asio's per-operation cancellation,
// so they can race a timer or another wait (asio::experimental::awaitable_operators).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

namespace qv::platform {

namespace detail {

using Fire = std::function<void(std::error_code)>;

// Completes an asio handler of signature void(std::error_code) on its own executor, from any
// thread; the handler's executor is kept busy until then.
template <typename Handler>
Fire completion_for(Handler handler) {
  auto work = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
  auto holder = std::make_shared<std::optional<Handler>>(std::move(handler));
  return [holder, work](std::error_code ec) {
    asio::post(work, [holder, ec] {
      Handler h = std::move(**holder);
      holder->reset();
      // A cancellation handler left in the handler's slot finds nothing to take any more.
      std::move(h)(ec);
    });
  };
}

// A list of parked completion handlers; whoever takes a handler out of the list completes it, so
// a wake-up and a cancellation never both run the same handler.
class WaiterList {
 public:
  // Parks the handler of an asio operation with signature void(std::error_code). `ready` runs
  // under the list's lock first: when it says true the handler completes at once.
  template <typename Handler, typename Ready>
  void park(Handler handler, std::mutex& mutex, Ready ready) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    Fire fire = completion_for(std::move(handler));
    std::unique_lock lock(mutex);
    if (ready()) {
      lock.unlock();
      fire({});
      return;
    }
    const std::uint64_t id = ++next_id_;
    parked_.push_back({id, std::move(fire)});
    if (slot.is_connected()) {
      slot.assign([this, &mutex, id](asio::cancellation_type) {
        Fire taken;
        {
          std::lock_guard guard(mutex);
          taken = take(id);
        }
        if (taken) taken(asio::error::operation_aborted);
      });
    }
  }

  // Called under the owner's lock: takes every parked handler out.
  std::vector<Fire> take_all() {
    std::vector<Fire> out;
    out.reserve(parked_.size());
    for (auto& p : parked_) out.push_back(std::move(p.fire));
    parked_.clear();
    return out;
  }
  // Called under the owner's lock: takes the oldest parked handler out (or an empty one).
  Fire take_first() {
    if (parked_.empty()) return {};
    Fire f = std::move(parked_.front().fire);
    parked_.erase(parked_.begin());
    return f;
  }
  bool empty() const { return parked_.empty(); }

 private:
  Fire take(std::uint64_t id) {
    for (auto it = parked_.begin(); it != parked_.end(); ++it) {
      if (it->id == id) {
        Fire f = std::move(it->fire);
        parked_.erase(it);
        return f;
      }
    }
    return {};
  }
  struct Parked {
    std::uint64_t id;
    Fire fire;
  };
  std::uint64_t next_id_ = 0;
  std::vector<Parked> parked_;
};

}  // namespace detail

class AsyncNotifier {
 public:
  AsyncNotifier() = default;
  AsyncNotifier(const AsyncNotifier&) = delete;
  AsyncNotifier& operator=(const AsyncNotifier&) = delete;

  std::uint64_t version() const {
    std::lock_guard lock(mutex_);
    return version_;
  }
  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  // Raises the counter and wakes every waiter.
  void notify() {
    std::vector<detail::Fire> woken;
    {
      std::lock_guard lock(mutex_);
      ++version_;
      woken = waiters_.take_all();
    }
    for (auto& f : woken) f({});
  }
  // The sending side is gone: wakes every waiter; later waits complete at once.
  void close() {
    std::vector<detail::Fire> woken;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      woken = waiters_.take_all();
    }
    for (auto& f : woken) f({});
  }

  // Completes when the counter differs from `seen` or the notifier is closed. The notifier must
  // outlive the wait.
  template <typename Token>
  auto async_wait_change(std::uint64_t seen, Token&& token) {
    return asio::async_initiate<Token, void(std::error_code)>(
        [this, seen](auto handler) {
          waiters_.park(std::move(handler), mutex_, [&] { return closed_ || version_ != seen; });
        },
        token);
  }
  // The same for a coroutine; a cancelled wait simply returns.
  asio::awaitable<void> changed(std::uint64_t seen) {
    std::error_code ec;
    co_await async_wait_change(seen, asio::redirect_error(asio::use_awaitable, ec));
  }

 private:
  mutable std::mutex mutex_;
  std::uint64_t version_ = 0;
  bool closed_ = false;
  detail::WaiterList waiters_;
};

}  // namespace qv::platform
