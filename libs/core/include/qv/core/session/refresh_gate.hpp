#pragma once
// The gate that lets one session refresh run at a time. A task that wants to refresh while one
// runs registers a wake-up handle and waits; when the running refresh ends, succeeded, failed or
// abandoned, the gate is released: the flag clears and every waiter is woken once, in the order
// they registered, after the lock is let go (so a woken task can take it at once and look at the
// session again).
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace qv::core {

// Called once to wake a waiting task.
using RefreshWaker = std::move_only_function<void()>;

class RefreshGate {
 public:
  // Starts a refresh when none runs (true: the caller now owns the gate and must release it, see
  // RefreshGateHold); else registers `wake` and gives false.
  bool begin_or_wait(RefreshWaker wake);

  [[nodiscard]] bool refreshing() const;
  [[nodiscard]] std::size_t waiting() const;

 private:
  friend void release_refresh_gate(RefreshGate& gate);

  mutable std::mutex mutex_;
  bool refreshing_ = false;
  std::vector<RefreshWaker> waiters_;
};

// Clears the flag and wakes every waiter once, in order. No failure.
void release_refresh_gate(RefreshGate& gate);

// Releases the gate when the refresh that owns it ends, whichever way it leaves.
class RefreshGateHold {
 public:
  explicit RefreshGateHold(RefreshGate& gate) noexcept : gate_(&gate) {}
  ~RefreshGateHold() { release(); }
  RefreshGateHold(const RefreshGateHold&) = delete;
  RefreshGateHold& operator=(const RefreshGateHold&) = delete;
  RefreshGateHold(RefreshGateHold&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
  RefreshGateHold& operator=(RefreshGateHold&&) = delete;

  void release() {
    if (gate_) release_refresh_gate(*std::exchange(gate_, nullptr));
  }

 private:
  RefreshGate* gate_;
};

}  // namespace qv::core
