#include "qv/backend/jobs/progress_throttle.hpp"

namespace qv::backend {

MonotonicClock steady_monotonic_clock() {
  return [] { return std::chrono::steady_clock::now(); };
}

bool ProgressThrottle::admit(MonotonicTime now, std::uint64_t done, std::uint64_t total, std::string_view message) {
  std::lock_guard lock(mutex_);
  if (last_ && last_->message == message && done < total) {
    const auto elapsed = now > last_->at ? now - last_->at : MonotonicTime::duration::zero();
    if (elapsed < progress_repeat_interval) return false;
  }
  if (last_) {
    last_->at = now;
    last_->message.assign(message);
  } else {
    last_.emplace(Sent{now, std::string(message)});
  }
  return true;
}

}  // namespace qv::backend
