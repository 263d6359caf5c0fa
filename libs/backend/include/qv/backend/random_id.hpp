#pragma once
// Prefixed random ids and the current time, for the demo's sessions and uploads.
#include <chrono>
#include <string>
#include <string_view>

namespace qv::backend {

// "{prefix}_" and a random version-4 UUID as 32 lower-case hexadecimal digits, no hyphens.
std::string random_uuid(std::string_view prefix);

// Now, in UTC, at 100-nanosecond resolution.
using UtcTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>;
UtcTime utc_now();

}  // namespace qv::backend
