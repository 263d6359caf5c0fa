#include <system_error>
#include <thread>

#include "qv/deploy/port.hpp"

namespace qv::deploy {

LetGoBeside::~LetGoBeside() {
  if (thread_.joinable()) thread_.join();
}

void LetGoBeside::hand_over(std::shared_ptr<const void> held) {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = std::thread([held = std::move(held)]() mutable { held.reset(); });
  } catch (const std::system_error&) {
    // No thread could be started: what was handed over is let go of here.
  }
}

void LetGoBeside::wait() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) thread_.join();
}

}  // namespace qv::deploy
