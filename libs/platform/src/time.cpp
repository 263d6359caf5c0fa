#include "qv/platform/time.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

namespace qv::platform {

using namespace std::chrono;

TimePoint now() { return time_point_cast<nanoseconds>(system_clock::now()); }

namespace {

// Writes the instant `day` + `secs` seconds + `frac` nanoseconds (secs within the day).
std::string format_parts(sys_days day, std::int64_t secs, std::int64_t frac, int fraction_digits,
                         UtcSuffix suffix) {
  year_month_day ymd{day};
  auto h = secs / 3600, m = secs / 60 % 60, s = secs % 60;
  const int digits = fraction_digits <= 0 ? 0 : fraction_digits <= 3 ? 3 : fraction_digits <= 6 ? 6 : 9;
  const int y = static_cast<int>(ymd.year());
  if (y < 0 || y > 9999) {
    std::string out = fmt::format("{:+05}-{:02}-{:02}T{:02}:{:02}:{:02}", y, static_cast<unsigned>(ymd.month()),
                                  static_cast<unsigned>(ymd.day()), h, m, s);
    if (digits > 0) {
      auto text = fmt::format("{:09}", frac);
      out += '.';
      out.append(text, 0, static_cast<std::size_t>(digits));
    }
    out += suffix == UtcSuffix::z ? "Z" : "+00:00";
    return out;
  }
  // The digits put in place one by one: formatted, the two time stamps of each of 10,000 mods
  // took 8 ms of every mods list, now under 2 ms (perf).
  char text[40];
  char* p = text;
  auto put = [&p](long long value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    p += width;
  };
  put(y, 4);
  *p++ = '-';
  put(static_cast<unsigned>(ymd.month()), 2);
  *p++ = '-';
  put(static_cast<unsigned>(ymd.day()), 2);
  *p++ = 'T';
  put(h, 2);
  *p++ = ':';
  put(m, 2);
  *p++ = ':';
  put(s, 2);
  if (digits > 0) {
    *p++ = '.';
    put(frac / (digits == 3 ? 1000000 : digits == 6 ? 1000 : 1), digits);
  }
  std::string out(text, p);
  out += suffix == UtcSuffix::z ? "Z" : "+00:00";
  return out;
}

int auto_digits(std::int64_t frac) { return frac == 0 ? 0 : frac % 1000000 == 0 ? 3 : frac % 1000 == 0 ? 6 : 9; }

}  // namespace

std::string format_rfc3339(TimePoint t, int fraction_digits, UtcSuffix suffix) {
  auto day = floor<days>(t);
  auto in_day = t - day;
  auto secs = duration_cast<seconds>(in_day);
  return format_parts(day, secs.count(), (in_day - secs).count(), fraction_digits, suffix);
}

std::string format_rfc3339_auto(TimePoint t, UtcSuffix suffix) {
  auto frac = (t - floor<seconds>(t)).count();
  return format_rfc3339(t, auto_digits(frac), suffix);
}

WideTime::WideTime(TimePoint t) : seconds(floor<std::chrono::seconds>(t)) {
  nanos = static_cast<std::uint32_t>((t - seconds).count());
}

std::optional<TimePoint> WideTime::time_point() const {
  // Before 1970 the whole seconds are taken one nearer to 0 so that the first instant held does
  // not overflow on its way.
  std::int64_t secs = seconds.time_since_epoch().count();
  std::int64_t frac = nanos;
  if (secs < 0 && frac > 0) {
    secs += 1;
    frac -= 1'000'000'000;
  }
  std::int64_t total = 0;
  if (__builtin_mul_overflow(secs, std::int64_t{1'000'000'000}, &total) || __builtin_add_overflow(total, frac, &total))
    return std::nullopt;
  return TimePoint{nanoseconds{total}};
}

std::string format_rfc3339_auto(WideTime t, UtcSuffix suffix) {
  auto day = floor<days>(t.seconds);
  return format_parts(day, (t.seconds - day).count(), t.nanos, auto_digits(t.nanos), suffix);
}

namespace {

bool read_digits(std::string_view text, std::size_t& pos, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::expected<WideTime, std::string> parse_rfc3339_wide(std::string_view text) {
  auto fail = [&](std::string_view what) {
    return std::unexpected(fmt::format("`{}` is not an RFC 3339 date-time: {}", text, what));
  };
  std::size_t pos = 0;
  int y, mo, d, h, mi, s;
  if (!read_digits(text, pos, 4, y) || !expect(text, pos, '-') || !read_digits(text, pos, 2, mo) ||
      !expect(text, pos, '-') || !read_digits(text, pos, 2, d))
    return fail("bad date");
  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' '))
    return fail("expected `T` after the date");
  ++pos;
  if (!read_digits(text, pos, 2, h) || !expect(text, pos, ':') || !read_digits(text, pos, 2, mi) ||
      !expect(text, pos, ':') || !read_digits(text, pos, 2, s))
    return fail("bad time of day");
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return fail("no such date");
  if (h > 23 || mi > 59 || s > 60) return fail("time of day out of range");
  std::int64_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    std::int64_t scale = 100000000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      nanos += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return fail("empty fraction of a second");
  }
  int offset_minutes = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int oh, om;
    if (!read_digits(text, pos, 2, oh) || !expect(text, pos, ':') || !read_digits(text, pos, 2, om) || oh > 23 ||
        om > 59)
      return fail("bad offset");
    offset_minutes = sign * (oh * 60 + om);
  } else {
    return fail("missing offset");
  }
  if (pos != text.size()) return fail("unexpected text after the offset");
  const std::int64_t secs = std::int64_t{sys_days{ymd}.time_since_epoch().count()} * 86400 + h * 3600 +
                            mi * 60 + s - std::int64_t{offset_minutes} * 60;
  return WideTime{sys_seconds{seconds{secs}}, static_cast<std::uint32_t>(nanos)};
}

std::expected<TimePoint, std::string> parse_rfc3339(std::string_view text) {
  auto wide = parse_rfc3339_wide(text);
  if (!wide) return std::unexpected(std::move(wide.error()));
  // A time point counts nanoseconds since 1970 in 64 bits, about 292 years either way; an instant
  // outside (a year such as 0001, which some services send for "no date") is refused rather than
  // let the count overflow into another date.
  auto point = wide->time_point();
  if (!point) return std::unexpected(fmt::format("`{}` is not an RFC 3339 date-time: date out of range", text));
  return *point;
}

std::int64_t to_unix_seconds(TimePoint t) { return floor<seconds>(t).time_since_epoch().count(); }
std::int64_t to_unix_millis(TimePoint t) { return floor<milliseconds>(t).time_since_epoch().count(); }
TimePoint from_unix_seconds(std::int64_t s) { return TimePoint{seconds{s}}; }
TimePoint from_unix_millis(std::int64_t ms) { return TimePoint{milliseconds{ms}}; }

}  // namespace qv::platform
