#pragma once
// Points in time and their RFC 3339 text.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace qv::platform {

using TimePoint = std::chrono::sys_time<std::chrono::nanoseconds>;

TimePoint now();

// How a UTC time ends: "Z" or "+00:00".
enum class UtcSuffix { z, offset };

// Writes `t` in UTC as "YYYY-MM-DDTHH:MM:SS[.fff]Z" with exactly `fraction_digits` (0, 3, 6 or 9;
// other values are rounded up to the next of these) digits of fraction, truncated, never rounded.
std::string format_rfc3339(TimePoint t, int fraction_digits, UtcSuffix suffix = UtcSuffix::z);
// Writes the fraction only when it is not zero, with 3, 6 or 9 digits, the fewest that hold it.
std::string format_rfc3339_auto(TimePoint t, UtcSuffix suffix = UtcSuffix::z);

// Reads an RFC 3339 date-time: "T", "t" or a space between date and time, any number of fraction
// digits (beyond nine are truncated), "Z", "z" or a numeric offset "+HH:MM" / "-HH:MM". The result
// is the UTC instant. A leap second (second 60) reads as the following second. The error text
// says what is wrong.
std::expected<TimePoint, std::string> parse_rfc3339(std::string_view text);

// Seconds / milliseconds since the Unix epoch, and back.
std::int64_t to_unix_seconds(TimePoint t);
std::int64_t to_unix_millis(TimePoint t);
TimePoint from_unix_seconds(std::int64_t s);
TimePoint from_unix_millis(std::int64_t ms);

}  // namespace qv::platform
