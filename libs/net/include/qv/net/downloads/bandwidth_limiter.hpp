#pragma once
// A shared rate limit: callers reserve bytes and wait the time it gives before handing them on.
// An idle sender may send up to a quarter second's worth at once; after that bytes are spaced at
// the rate.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "qv/net/downloads/throttled_body.hpp"

namespace qv::net {

class BandwidthLimiter final : public PacingLimiter {
 public:
  using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

  // None or 0: no limit. The clock is the steady clock unless a test gives its own.
  explicit BandwidthLimiter(std::optional<std::uint64_t> bytes_per_second, MonotonicClock clock = {});

  // The settings and the download queue speak of this as set (a switch and a rate).
  void set_rate(std::optional<std::uint64_t> bytes_per_second);
  std::uint64_t rate() const;
  // How long to wait before handing on `bytes`; zero without a limit.
  std::chrono::nanoseconds reserve(std::uint64_t bytes);
  std::chrono::nanoseconds delay_for(std::size_t bytes) override { return reserve(bytes); }

 private:
  MonotonicClock clock_;
  std::chrono::steady_clock::time_point origin_;
  mutable std::mutex mutex_;
  std::uint64_t rate_ = 0;
  std::optional<std::chrono::steady_clock::time_point> next_free_;
};

}  // namespace qv::net
