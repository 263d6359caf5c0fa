#include "qv/shell_core/web_process_restarts.hpp"

namespace qv::shell_core {

bool WebProcessRestarts::allow(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= kPeriod) recent_.pop_front();
  if (static_cast<int>(recent_.size()) >= kMaxRestarts) return false;
  recent_.push_back(now);
  return true;
}

}  // namespace qv::shell_core
