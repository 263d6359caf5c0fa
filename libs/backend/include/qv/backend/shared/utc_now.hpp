#pragma once
// The current time for the records the backends write.
#include <chrono>
#include <cstdint>
#include <ratio>

namespace qv::backend {

// A point in UTC at 100-nanosecond resolution.
using UtcTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>;

// Now, from the system's precise clock, cut to whole 100-nanosecond ticks.
UtcTime utc_now();

}  // namespace qv::backend
