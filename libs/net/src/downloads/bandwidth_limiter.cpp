#include "qv/net/downloads/bandwidth_limiter.hpp"

namespace qv::net {

BandwidthLimiter::BandwidthLimiter(std::optional<std::uint64_t> bytes_per_second, MonotonicClock clock)
    : clock_(clock ? std::move(clock) : MonotonicClock([] { return std::chrono::steady_clock::now(); })),
      origin_(clock_()),
      rate_(bytes_per_second.value_or(0)) {}

void BandwidthLimiter::set_rate(std::optional<std::uint64_t> bytes_per_second) {
  std::lock_guard lock(mutex_);
  rate_ = bytes_per_second.value_or(0);
  next_free_.reset();
}

std::uint64_t BandwidthLimiter::rate() const {
  std::lock_guard lock(mutex_);
  return rate_;
}

std::chrono::nanoseconds BandwidthLimiter::reserve(std::uint64_t bytes) {
  using namespace std::chrono;
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  if (rate_ == 0) return nanoseconds::zero();
  // An idle sender may use up to a quarter second of credit.
  auto start = now.time_since_epoch() < milliseconds(250) ? now : now - milliseconds(250);
  if (next_free_ && *next_free_ > start) start = *next_free_;
  const auto spend = duration<double>(static_cast<double>(bytes) / static_cast<double>(rate_));
  next_free_ = start + duration_cast<steady_clock::duration>(spend);
  return *next_free_ > now ? duration_cast<nanoseconds>(*next_free_ - now) : nanoseconds::zero();
}

}  // namespace qv::net
