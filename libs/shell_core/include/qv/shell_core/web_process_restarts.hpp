#pragma once
// When the window loads its page again after the page's web process died (a crash, or the system
// ending it for its memory): at once, but no more than kMaxRestarts times within kPeriod, so that a
// page that brings its process down each time it loads does not keep the window restarting it.
#include <chrono>
#include <deque>

namespace qv::shell_core {

class WebProcessRestarts {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxRestarts = 3;
  static constexpr Clock::duration kPeriod = std::chrono::minutes(1);

  // Whether the page may be loaded again at `now`; a restart allowed is counted.
  bool allow(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;  // the restarts of the last period, oldest first
};

}  // namespace qv::shell_core
