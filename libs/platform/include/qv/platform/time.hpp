#pragma once
// Points in time and their RFC 3339 text.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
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

// An instant held as whole seconds since 1970 and the nanoseconds after them. A TimePoint counts
// nanoseconds in 64 bits and so holds only the years 1677 to 2262; this holds every instant of the
// years 0 to 9999 to the nanosecond, for records that keep whatever date a service reported.
struct WideTime {
  std::chrono::sys_seconds seconds{};
  std::uint32_t nanos = 0;  // 0 to 999'999'999

  WideTime() = default;
  WideTime(std::chrono::sys_seconds s, std::uint32_t n) : seconds(s), nanos(n) {}
  // Every TimePoint is a WideTime.
  WideTime(TimePoint t);  // NOLINT(google-explicit-constructor)

  // The same instant as a TimePoint; empty when it lies outside a TimePoint's range.
  std::optional<TimePoint> time_point() const;

  friend auto operator<=>(const WideTime&, const WideTime&) = default;
  friend bool operator==(const WideTime&, const WideTime&) = default;
};

// As format_rfc3339_auto; a year outside 0 to 9999 is written with its sign and at least four digits.
std::string format_rfc3339_auto(WideTime t, UtcSuffix suffix = UtcSuffix::z);
// As parse_rfc3339, for every instant its text can name.
std::expected<WideTime, std::string> parse_rfc3339_wide(std::string_view text);

// Seconds / milliseconds since the Unix epoch, and back.
std::int64_t to_unix_seconds(TimePoint t);
std::int64_t to_unix_millis(TimePoint t);
TimePoint from_unix_seconds(std::int64_t s);
TimePoint from_unix_millis(std::int64_t ms);

}  // namespace qv::platform
