#pragma once
// A one-shot channel from a callback to a coroutine: the callback (any thread, called at most
// once) hands over one value; the coroutine awaits it without blocking a thread. When every copy
// of the callback is destroyed without having been called, the channel closes and the wait ends
// with nothing, so a facility that drops its callback (a dialog that never started) cannot leave
// the waiter hanging.
//
//   platform::AsyncOneShot<Answer> channel;
//   facility.start(request, channel.sender());
//   std::optional<Answer> answer = co_await channel.receive();
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>

#include "qv/platform/async/async_signal.hpp"

namespace qv::platform {

template <class T>
class AsyncOneShot {
 public:
  AsyncOneShot() : state_(std::make_shared<State>()) {}

  // The sending half. Copies share one slot: the first call wins, later calls are ignored.
  std::function<void(T)> sender() const {
    auto guard = std::make_shared<CloseOnDrop>(state_);
    return [guard](T value) { guard->send(std::move(value)); };
  }

  // The value, or nothing once the channel closed without one. One receiver.
  asio::awaitable<std::optional<T>> receive() const {
    auto state = state_;
    co_await state->signal->wait();
    std::lock_guard lock(state->mutex);
    co_return std::move(state->value);
  }

 private:
  struct State {
    std::mutex mutex;
    std::optional<T> value;
    bool sent = false;
    std::shared_ptr<AsyncSignal> signal = AsyncSignal::create();
  };
  struct CloseOnDrop {
    explicit CloseOnDrop(std::shared_ptr<State> s) : state(std::move(s)) {}
    ~CloseOnDrop() { state->signal->fire(); }
    CloseOnDrop(const CloseOnDrop&) = delete;
    CloseOnDrop& operator=(const CloseOnDrop&) = delete;
    void send(T v) {
      {
        std::lock_guard lock(state->mutex);
        if (state->sent) return;
        state->sent = true;
        state->value = std::move(v);
      }
      state->signal->fire();
    }
    std::shared_ptr<State> state;
  };

  std::shared_ptr<State> state_;
};

}  // namespace qv::platform
