#pragma once
// A value behind its own short lock: it is read or swapped whole, and the lock is never held
// across any other work.
#include <mutex>
#include <utility>

namespace qv::backend {

template <class T>
class LockedValue {
 public:
  // Stores `next` and gives the value before.
  T exchange(T next) {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::move(next));
  }

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace qv::backend
