#include "qv/backend/updates/revocation_check_gate.hpp"

namespace qv::backend {

void RevocationCheckGate::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  opened_.notify_all();
}

bool RevocationCheckGate::wait() const {
  std::unique_lock lock(mutex_);
  return opened_.wait_until(lock, until_, [this] { return open_; });
}

bool RevocationCheckGate::is_open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

}  // namespace qv::backend
