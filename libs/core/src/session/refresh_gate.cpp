#include "qv/core/session/refresh_gate.hpp"

namespace qv::core {

bool RefreshGate::begin_or_wait(RefreshWaker wake) {
  std::lock_guard lock(mutex_);
  if (!refreshing_) {
    refreshing_ = true;
    return true;
  }
  waiters_.push_back(std::move(wake));
  return false;
}

bool RefreshGate::refreshing() const {
  std::lock_guard lock(mutex_);
  return refreshing_;
}

std::size_t RefreshGate::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

void release_refresh_gate(RefreshGate& gate) {
  std::vector<RefreshWaker> woken;
  {
    std::lock_guard lock(gate.mutex_);
    gate.refreshing_ = false;
    woken.swap(gate.waiters_);
  }
  for (auto& wake : woken) {
    if (wake) wake();
    wake = nullptr;
  }
}

}  // namespace qv::core
