#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qv/platform/crypto/hex.hpp"
#include "qv/platform/time.hpp"

namespace qv::platform {
namespace {

using namespace std::chrono;

TEST(Hex, EncodesLower) {
  EXPECT_EQ(hex_encode(std::string_view("\x00\x01\xAB\xff", 4)), "0001abff");
  EXPECT_EQ(hex_encode(std::string_view()), "");
  EXPECT_TRUE(is_lower_hex("00ff", 4));
  EXPECT_FALSE(is_lower_hex("00FF", 4));
  EXPECT_FALSE(is_lower_hex("00f", 4));
}

// Every byte value, appended after text already there.
TEST(Hex, AppendsEveryByteAfterWhatIsThere) {
  std::vector<std::uint8_t> bytes(256);
  std::string expected = "sha256:";
  for (unsigned b = 0; b < 256; ++b) {
    bytes[b] = static_cast<std::uint8_t>(b);
    expected += fmt::format("{:02x}", b);
  }
  std::string out = "sha256:";
  hex_append(out, bytes);
  EXPECT_EQ(out, expected);
  hex_append(out, {});
  EXPECT_EQ(out, expected);
}

TimePoint sample() {
  return sys_days{2025y / March / 7} + 9h + 5min + 2s + 45ms + 678us + 901ns;
}

TEST(Rfc3339, WritesTruncatedFractions) {
  struct Case {
    int digits;
    UtcSuffix suffix;
    std::string_view text;
  } cases[] = {
      {0, UtcSuffix::z, "2025-03-07T09:05:02Z"},
      {3, UtcSuffix::z, "2025-03-07T09:05:02.045Z"},
      {6, UtcSuffix::z, "2025-03-07T09:05:02.045678Z"},
      {9, UtcSuffix::z, "2025-03-07T09:05:02.045678901Z"},
      {3, UtcSuffix::offset, "2025-03-07T09:05:02.045+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339(sample(), c.digits, c.suffix), c.text);
  // Before the epoch the fraction still counts forwards within the second.
  EXPECT_EQ(format_rfc3339(TimePoint{} - 1ms, 3), "1969-12-31T23:59:59.999Z");
  // Far from now, the last time point there is, and fractions whose cut digits are not zero.
  struct Far {
    TimePoint time;
    int digits;
    std::string_view text;
  } far[] = {
      {sys_days{1700y / January / 1} + 1h + 7ms, 3, "1700-01-01T01:00:00.007Z"},
      {TimePoint::max(), 9, "2262-04-11T23:47:16.854775807Z"},
      {TimePoint::max(), 2, "2262-04-11T23:47:16.854Z"},
      {TimePoint::max(), 5, "2262-04-11T23:47:16.854775Z"},
      {sys_days{2000y / February / 29} + 23h + 59min + 59s + 999999999ns, 12, "2000-02-29T23:59:59.999999999Z"},
      {sys_days{2000y / February / 29} + 1ns, -1, "2000-02-29T00:00:00Z"},
  };
  for (const auto& f : far) EXPECT_EQ(format_rfc3339(f.time, f.digits), f.text);
}

TEST(Rfc3339, AutoWritesTheFewestDigitsThatHoldTheFraction) {
  auto base = sys_days{2026y / January / 1} + 0s;
  EXPECT_EQ(format_rfc3339_auto(base), "2026-01-01T00:00:00Z");
  EXPECT_EQ(format_rfc3339_auto(base + 120ms), "2026-01-01T00:00:00.120Z");
  EXPECT_EQ(format_rfc3339_auto(base + 5us, UtcSuffix::offset), "2026-01-01T00:00:00.000005+00:00");
  EXPECT_EQ(format_rfc3339_auto(base + 7ns), "2026-01-01T00:00:00.000000007Z");
}

TEST(Rfc3339, ReadsOffsetsAndFractions) {
  struct Case {
    std::string_view text;
    TimePoint expected;
  } cases[] = {
      {"2025-03-07T09:05:02Z", sys_days{2025y / March / 7} + 9h + 5min + 2s},
      {"2025-03-07t09:05:02.045z", sys_days{2025y / March / 7} + 9h + 5min + 2s + 45ms},
      {"2025-03-07 09:05:02.1+00:00", sys_days{2025y / March / 7} + 9h + 5min + 2s + 100ms},
      {"2025-03-07T11:05:02+02:00", sys_days{2025y / March / 7} + 9h + 5min + 2s},
      {"2025-03-06T23:35:02-09:30", sys_days{2025y / March / 7} + 9h + 5min + 2s},
      {"2025-03-07T09:05:02.0456789019Z", sys_days{2025y / March / 7} + 9h + 5min + 2s + 45678901ns},
      {"2016-12-31T23:59:60Z", sys_days{2017y / January / 1} + 0s},
  };
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.text);
    ASSERT_TRUE(t) << c.text << ": " << t.error();
    EXPECT_EQ(*t, c.expected) << c.text;
  }
  for (std::string_view bad : {"", "2025-03-07", "2025-03-07T09:05:02", "2025-02-30T00:00:00Z", "2025-03-07T24:00:00Z",
                               "2025-03-07T09:05:02.Z", "2025-03-07T09:05:02+0100", "2025-03-07T09:05:02Zx",
                               "25-03-07T09:05:02Z"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

// A time point holds nanoseconds since 1970 in 64 bits: the first and last instants it holds read
// exactly, and an instant outside is refused instead of turning into another date.
TEST(Rfc3339, RefusesInstantsTheClockCannotHold) {
  const TimePoint last{std::chrono::nanoseconds{std::numeric_limits<std::int64_t>::max()}};
  const TimePoint first{std::chrono::nanoseconds{std::numeric_limits<std::int64_t>::min()}};
  EXPECT_EQ(parse_rfc3339("2262-04-11T23:47:16.854775807Z").value(), last);
  EXPECT_EQ(parse_rfc3339("2262-04-12T01:47:16.854775807+02:00").value(), last);
  EXPECT_EQ(parse_rfc3339("1677-09-21T00:12:43.145224192Z").value(), first);
  EXPECT_EQ(format_rfc3339(last, 9), "2262-04-11T23:47:16.854775807Z");
  for (std::string_view outside : {"2262-04-11T23:47:16.854775808Z", "2262-04-11T23:47:17Z", "2262-04-11T23:46:17-00:01",
                                   "1677-09-21T00:12:43.145224191Z", "1677-09-20T23:12:43.145224191-01:00",
                                   "0001-01-01T00:00:00Z", "0000-01-01T00:00:00Z", "9999-12-31T23:59:59Z"}) {
    auto t = parse_rfc3339(outside);
    ASSERT_FALSE(t) << outside;
    EXPECT_EQ(t.error(), fmt::format("`{}` is not an RFC 3339 date-time: date out of range", outside));
  }
}

// The wide form holds every instant its text can name: the ones a time point cannot hold read and
// write back, and only their conversion to a time point is empty; the edges of that range convert
// exactly.
TEST(Rfc3339, WideTimesHoldEveryYear) {
  struct Case {
    std::string_view text;
    std::string_view written;
    bool fits;
  } cases[] = {
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z", false},
      {"0000-01-01T00:00:00.25Z", "0000-01-01T00:00:00.250Z", false},
      {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z", false},
      {"0000-01-01T00:30:00+01:00", "-0001-12-31T23:30:00Z", false},
      {"9999-12-31T23:30:00-01:00", "+10000-01-01T00:30:00Z", false},
      {"2262-04-11T23:47:16.854775807Z", "2262-04-11T23:47:16.854775807Z", true},
      {"2262-04-11T23:47:16.854775808Z", "2262-04-11T23:47:16.854775808Z", false},
      {"1677-09-21T00:12:43.145224192Z", "1677-09-21T00:12:43.145224192Z", true},
      {"1677-09-21T00:12:43.145224191Z", "1677-09-21T00:12:43.145224191Z", false},
      {"1969-12-31T23:59:59.000001Z", "1969-12-31T23:59:59.000001Z", true},
  };
  for (const auto& c : cases) {
    auto wide = parse_rfc3339_wide(c.text);
    ASSERT_TRUE(wide) << c.text;
    EXPECT_EQ(format_rfc3339_auto(*wide), c.written) << c.text;
    if (!c.written.starts_with('-') && !c.written.starts_with('+')) {  // texts of years 0 to 9999 read back
      EXPECT_EQ(parse_rfc3339_wide(c.written).value(), *wide) << c.text;
    }
    auto point = wide->time_point();
    ASSERT_EQ(point.has_value(), c.fits) << c.text;
    if (point) {
      EXPECT_EQ(*point, parse_rfc3339(c.text).value());
      EXPECT_EQ(WideTime(*point), *wide);
    }
  }
  EXPECT_EQ(parse_rfc3339_wide("0001-02-30T00:00:00Z").error(),
            "`0001-02-30T00:00:00Z` is not an RFC 3339 date-time: no such date");
}

TEST(Rfc3339, RoundTripsEveryDigitCount) {
  for (int digits : {0, 3, 6, 9}) {
    auto text = format_rfc3339(sample(), digits);
    auto back = parse_rfc3339(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(format_rfc3339(*back, digits), text);
  }
  EXPECT_EQ(to_unix_millis(from_unix_millis(1741338302045)), 1741338302045);
}

}  // namespace
}  // namespace qv::platform
