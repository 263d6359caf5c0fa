#pragma once
// A one-shot signal that a coroutine can wait on and any thread can fire. Firing before the wait
// lets the wait complete at once; a wait whose awaiting operation is cancelled (asio's
// per-operation cancellation, e.g. the losing side of `||`) ends early with false, and the
// signal's firing is then simply not seen.
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace qv::platform {

class AsyncSignal : public std::enable_shared_from_this<AsyncSignal> {
 public:
  static std::shared_ptr<AsyncSignal> create() { return std::shared_ptr<AsyncSignal>(new AsyncSignal()); }

  // Wakes the waiter (now, or the one that comes later). Idempotent; never blocks.
  void fire() {
    std::move_only_function<void(std::error_code)> resume;
    {
      std::lock_guard lock(mutex_);
      if (fired_) return;
      fired_ = true;
      resume = std::move(resume_);
    }
    if (resume) resume(std::error_code{});
  }

  bool fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
  }

  template <typename Token>
  auto async_wait(Token&& token) {
    return asio::async_initiate<Token, void(std::error_code)>(
        [self = shared_from_this()](auto handler) {
          auto executor = asio::get_associated_executor(handler);
          using Handler = decltype(handler);
          auto shared_handler = std::make_shared<std::optional<Handler>>(std::move(handler));
          // Posts the handler once with `ec`, whoever comes first (fire or cancel).
          auto complete = [shared_handler, executor](std::error_code ec) mutable {
            if (!shared_handler->has_value()) return;
            auto h = std::move(**shared_handler);
            shared_handler->reset();
            asio::post(executor, [h = std::move(h), ec]() mutable {
              auto slot = asio::get_associated_cancellation_slot(h);
              if (slot.is_connected()) slot.clear();
              std::move(h)(ec);
            });
          };
          std::unique_lock lock(self->mutex_);
          if (self->fired_) {
            lock.unlock();
            complete(std::error_code{});
            return;
          }
          auto slot = asio::get_associated_cancellation_slot(**shared_handler);
          if (slot.is_connected()) {
            slot.assign([weak = std::weak_ptr<AsyncSignal>(self)](asio::cancellation_type) {
              auto signal = weak.lock();
              if (!signal) return;
              std::move_only_function<void(std::error_code)> resume;
              {
                std::lock_guard inner(signal->mutex_);
                resume = std::move(signal->resume_);
              }
              if (resume) resume(asio::error::operation_aborted);
            });
          }
          self->resume_ = std::move(complete);
        },
        token);
  }

  // True once fired; false when the wait was cancelled first. One waiter at a time.
  asio::awaitable<bool> wait();

 private:
  AsyncSignal() = default;

  mutable std::mutex mutex_;
  bool fired_ = false;
  std::move_only_function<void(std::error_code)> resume_;
};

}  // namespace qv::platform
