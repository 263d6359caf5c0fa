#pragma once
// A single-value channel: the sender replaces the value and wakes the receiver, which always sees
// the latest one. Each side knows whether the other is still there.
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include <asio/awaitable.hpp>

#include "qv/platform/async/async_notifier.hpp"

namespace qv::platform {

template <typename T>
class WatchReceiver;

template <typename T>
class WatchSender {
 public:
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~WatchSender() { drop(); }

  // Stores the value and wakes the receiver; false (and nothing stored) when the receiver is gone.
  bool send(T value) {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->value = std::move(value);
    }
    state_->notifier.notify();
    return true;
  }
  bool receiver_alive() const {
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

 private:
  template <typename U>
  friend std::pair<WatchSender<U>, WatchReceiver<U>> make_watch_channel(U initial);
  struct State {
    std::mutex mutex;
    T value;
    bool sender_alive = true;
    bool receiver_alive = true;
    AsyncNotifier notifier;
  };
  friend class WatchReceiver<T>;
  explicit WatchSender(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void drop() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_alive = false;
    }
    state_->notifier.close();
    state_.reset();
  }
  std::shared_ptr<State> state_;
};

template <typename T>
class WatchReceiver {
  using State = typename WatchSender<T>::State;

 public:
  WatchReceiver(WatchReceiver&&) noexcept = default;
  WatchReceiver& operator=(WatchReceiver&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
      seen_ = other.seen_;
    }
    return *this;
  }
  ~WatchReceiver() { drop(); }

  T current() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }
  bool sender_alive() const {
    std::lock_guard lock(state_->mutex);
    return state_->sender_alive;
  }
  // Waits until a value is sent after the last wait (or since the channel was made); false when
  // the sender is gone instead. Cancellable.
  asio::awaitable<bool> changed() {
    auto state = state_;  // the channel outlives the wait
    co_await state->notifier.changed(seen_);
    seen_ = state->notifier.version();
    co_return sender_alive();
  }

 private:
  template <typename U>
  friend std::pair<WatchSender<U>, WatchReceiver<U>> make_watch_channel(U initial);
  explicit WatchReceiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void drop() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
  }
  std::shared_ptr<State> state_;
  std::uint64_t seen_ = 0;
};

template <typename T>
std::pair<WatchSender<T>, WatchReceiver<T>> make_watch_channel(T initial) {
  auto state = std::make_shared<typename WatchSender<T>::State>();
  state->value = std::move(initial);
  return {WatchSender<T>(state), WatchReceiver<T>(state)};
}

}  // namespace qv::platform
