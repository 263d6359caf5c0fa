#pragma once
// A counting semaphore for coroutines: permits are taken in arrival order, can be added at any
// time and retired for good (taken and never given back). Closing it fails every wait.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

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

#include "qv/platform/async/async_notifier.hpp"

namespace qv::platform {

class AsyncSemaphore;

// Held permits; given back when dropped unless retired.
class SemaphorePermit {
 public:
  SemaphorePermit(std::shared_ptr<AsyncSemaphore> owner, std::size_t count) : owner_(std::move(owner)), count_(count) {}
  SemaphorePermit(SemaphorePermit&& o) noexcept : owner_(std::move(o.owner_)), count_(std::exchange(o.count_, 0)) {}
  SemaphorePermit& operator=(SemaphorePermit&&) = delete;
  SemaphorePermit(const SemaphorePermit&) = delete;
  ~SemaphorePermit();
  // The permits are never given back: the semaphore's capacity shrinks by their number.
  void retire() { count_ = 0; }
  std::size_t count() const { return count_; }

 private:
  std::shared_ptr<AsyncSemaphore> owner_;
  std::size_t count_;
};

class AsyncSemaphore : public std::enable_shared_from_this<AsyncSemaphore> {
 public:
  static std::shared_ptr<AsyncSemaphore> create(std::size_t permits) {
    return std::shared_ptr<AsyncSemaphore>(new AsyncSemaphore(permits));
  }
  AsyncSemaphore(const AsyncSemaphore&) = delete;
  AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

  std::size_t available() const {
    std::lock_guard lock(mutex_);
    return available_;
  }
  void add_permits(std::size_t count) {
    std::vector<Fire> granted;
    {
      std::lock_guard lock(mutex_);
      available_ += count;
      granted = grant();
    }
    for (auto& g : granted) g({});
  }
  void close() {
    std::vector<Fire> failed;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      for (auto& w : waiters_) failed.push_back(std::move(w.fire));
      waiters_.clear();
    }
    for (auto& f : failed) f(asio::error::shut_down);
  }

  // Waits for `count` permits, after every earlier waiter. None when the semaphore is closed (or
  // the wait was cancelled).
  asio::awaitable<std::optional<SemaphorePermit>> acquire(std::size_t count = 1);

 private:
  friend class SemaphorePermit;
  explicit AsyncSemaphore(std::size_t permits) : available_(permits) {}
  using Fire = detail::Fire;
  struct Waiter {
    std::uint64_t id;
    std::size_t count;
    Fire fire;
  };

  void release(std::size_t count) { add_permits(count); }

  // Under the lock: hands permits to the waiters at the front while there are enough.
  std::vector<Fire> grant() {
    std::vector<Fire> out;
    while (!waiters_.empty() && waiters_.front().count <= available_) {
      available_ -= waiters_.front().count;
      out.push_back(std::move(waiters_.front().fire));
      waiters_.pop_front();
    }
    return out;
  }

  template <typename Token>
  auto async_acquire(std::size_t count, Token&& token) {
    return asio::async_initiate<Token, void(std::error_code)>(
        [this, count](auto handler) {
          auto slot = asio::get_associated_cancellation_slot(handler);
          Fire fire = detail::completion_for(std::move(handler));
          std::unique_lock lock(mutex_);
          if (closed_) {
            lock.unlock();
            fire(asio::error::shut_down);
            return;
          }
          if (waiters_.empty() && available_ >= count) {
            available_ -= count;
            lock.unlock();
            fire({});
            return;
          }
          const std::uint64_t id = ++next_id_;
          waiters_.push_back({id, count, std::move(fire)});
          if (slot.is_connected()) {
            slot.assign([self = shared_from_this(), id](asio::cancellation_type) { self->abandon(id); });
          }
        },
        token);
  }

  // A cancelled wait leaves the queue; the waiters behind it may now be served.
  void abandon(std::uint64_t id) {
    Fire taken;
    std::vector<Fire> granted;
    {
      std::lock_guard lock(mutex_);
      for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
        if (it->id == id) {
          taken = std::move(it->fire);
          waiters_.erase(it);
          break;
        }
      }
      granted = grant();
    }
    if (taken) taken(asio::error::operation_aborted);
    for (auto& g : granted) g({});
  }

  mutable std::mutex mutex_;
  std::size_t available_;
  bool closed_ = false;
  std::uint64_t next_id_ = 0;
  std::deque<Waiter> waiters_;
};

inline asio::awaitable<std::optional<SemaphorePermit>> AsyncSemaphore::acquire(std::size_t count) {
  auto self = shared_from_this();
  std::error_code ec;
  co_await async_acquire(count, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::nullopt;
  co_return SemaphorePermit(self, count);
}

inline SemaphorePermit::~SemaphorePermit() {
  if (owner_ && count_ > 0) owner_->release(count_);
}

}  // namespace qv::platform
