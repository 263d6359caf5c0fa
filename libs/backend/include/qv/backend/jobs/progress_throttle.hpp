#pragma once
// Thins a job's progress reports: a report that repeats the last sent message within 100 ms, and
// is not final, is dropped for good; every other report is sent at once. Never delays a report.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv::backend {

using MonotonicTime = std::chrono::steady_clock::time_point;
// A monotonic clock reading; tests hand in a fake one.
using MonotonicClock = std::function<MonotonicTime()>;
MonotonicClock steady_monotonic_clock();

inline constexpr std::chrono::milliseconds progress_repeat_interval{100};

class ProgressThrottle {
 public:
  // Whether the report read at `now` goes out. A sent report becomes the last one; a dropped
  // report leaves the last one as it was. The message is compared byte for byte; done >= total is
  // final; a `now` earlier than the last send counts as no time passed.
  bool admit(MonotonicTime now, std::uint64_t done, std::uint64_t total, std::string_view message);

 private:
  struct Sent {
    MonotonicTime at;
    std::string message;
  };
  std::mutex mutex_;
  std::optional<Sent> last_;
};

}  // namespace qv::backend
