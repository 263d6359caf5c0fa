#include "qv/backend/deploy/auto_deploy_state.hpp"

namespace qv::backend {

std::uint64_t AutoDeployState::bump() {
  std::lock_guard lock(mutex_);
  return ++generation_;
}

void AutoDeployState::mark_pending() {
  std::lock_guard lock(mutex_);
  pending_ = true;
}

bool AutoDeployState::take_pending() {
  std::lock_guard lock(mutex_);
  return std::exchange(pending_, false);
}

AutoDeployHold AutoDeployState::hold_locked() {
  handled_ = generation_;
  pending_ = false;
  in_flight_->fetch_add(1);
  return AutoDeployHold(in_flight_);
}

std::optional<AutoDeployHold> AutoDeployState::take_if_latest(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation != generation_ || handled_ >= generation || in_flight_->load() != 0) return std::nullopt;
  return hold_locked();
}

AutoDeployHold AutoDeployState::take() {
  std::lock_guard lock(mutex_);
  return hold_locked();
}

AutoDeployState::Look AutoDeployState::classify(std::uint64_t generation) const {
  std::lock_guard lock(mutex_);
  if (generation != generation_ || handled_ >= generation) return Look::superseded;
  if (in_flight_->load() > 0) return Look::busy;
  return Look::ready;
}

std::uint64_t AutoDeployState::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

std::uint64_t AutoDeployState::handled() const {
  std::lock_guard lock(mutex_);
  return handled_;
}

bool AutoDeployState::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

asio::awaitable<bool> await_auto_deploy_turn(const AutoDeployState& state, std::uint64_t generation,
                                             AutoDeploySleep sleep) {
  auto settle = sleep(kAutoDeploySettle);
  co_await std::move(settle);
  for (;;) {
    switch (state.classify(generation)) {
      case AutoDeployState::Look::superseded: co_return false;
      case AutoDeployState::Look::ready: co_return true;
      case AutoDeployState::Look::busy: break;
    }
    auto retry = sleep(kAutoDeployBusyRetry);
    co_await std::move(retry);
  }
}

}  // namespace qv::backend
