#include "qv/platform/semver.hpp"

#include <unicode/uchar.h>

#include <fmt/format.h>

#include "qv/platform/unicode.hpp"

namespace qv::platform {

std::string_view semver_position_name(SemverPosition position) {
  switch (position) {
    case SemverPosition::major: return "major version number";
    case SemverPosition::minor: return "minor version number";
    case SemverPosition::patch: return "patch version number";
    case SemverPosition::pre_release: return "pre-release identifier";
    case SemverPosition::build: return "build metadata";
  }
  return "version";
}

std::string semver_quote_char(char32_t c) {
  switch (c) {
    case U'\0': return "'\\0'";
    case U'\t': return "'\\t'";
    case U'\r': return "'\\r'";
    case U'\n': return "'\\n'";
    case U'\'': return "'\\''";
    case U'\\': return "'\\\\'";
    default: break;
  }
  auto cp = static_cast<UChar32>(c);
  auto type = u_charType(cp);
  bool invisible = type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_UNASSIGNED ||
                   type == U_PRIVATE_USE_CHAR || type == U_SURROGATE || type == U_LINE_SEPARATOR ||
                   type == U_PARAGRAPH_SEPARATOR || (type == U_SPACE_SEPARATOR && c != U' ') ||
                   u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND);
  if (invisible) return fmt::format("'\\u{{{:x}}}'", static_cast<std::uint32_t>(c));
  return "'" + encode_utf8(c) + "'";
}

std::string SemverError::message() const {
  auto pos = semver_position_name(position);
  switch (kind) {
    case SemverErrorKind::empty: return "empty string, expected a semver version";
    case SemverErrorKind::unexpected_end: return fmt::format("unexpected end of input while parsing {}", pos);
    case SemverErrorKind::unexpected_char:
      return fmt::format("unexpected character {} while parsing {}", semver_quote_char(character), pos);
    case SemverErrorKind::unexpected_char_after:
      return fmt::format("unexpected character {} after {}", semver_quote_char(character), pos);
    case SemverErrorKind::leading_zero: return fmt::format("invalid leading zero in {}", pos);
    case SemverErrorKind::overflow: return fmt::format("value of {} exceeds u64::MAX", pos);
    case SemverErrorKind::empty_segment: return fmt::format("empty identifier segment in {}", pos);
    case SemverErrorKind::illegal_character: return fmt::format("unexpected character in {}", pos);
    case SemverErrorKind::wildcard_not_only:
      return fmt::format("wildcard req ({}) must be the only comparator in the version req", encode_utf8(character));
    case SemverErrorKind::unexpected_after_wildcard: return "unexpected character after wildcard in version req";
    case SemverErrorKind::excessive_comparators: return "excessive number of version comparators";
    case SemverErrorKind::expected_comma_found:
      return fmt::format("expected comma after {}, found {}", pos, semver_quote_char(character));
  }
  return "invalid semver";
}

namespace semver_detail {

char32_t first_char(std::string_view input) {
  std::size_t pos = 0;
  return decode_utf8(input, pos);
}

std::expected<std::pair<std::uint64_t, std::string_view>, SemverError> numeric_identifier(std::string_view input,
                                                                                        SemverPosition pos) {
  std::size_t len = 0;
  std::uint64_t value = 0;
  while (len < input.size() && input[len] >= '0' && input[len] <= '9') {
    if (value == 0 && len > 0) return std::unexpected(SemverError{SemverErrorKind::leading_zero, pos});
    auto digit = static_cast<std::uint64_t>(input[len] - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::unexpected(SemverError{SemverErrorKind::overflow, pos});
    value = value * 10 + digit;
    ++len;
  }
  if (len > 0) return std::pair{value, input.substr(len)};
  if (!input.empty()) return std::unexpected(SemverError{SemverErrorKind::unexpected_char, pos, first_char(input)});
  return std::unexpected(SemverError{SemverErrorKind::unexpected_end, pos});
}

// Dot-separated identifiers of [0-9A-Za-z-]. Gives an empty identifier (and the whole input) when
// the input does not start with one; an empty segment between dots is an error; numeric
// pre-release segments may not have leading zeros.
std::expected<std::pair<std::string_view, std::string_view>, SemverError> identifier(std::string_view input,
                                                                                   SemverPosition pos) {
  std::size_t accumulated = 0, segment = 0;
  bool has_nondigit = false;
  for (;;) {
    std::size_t at = accumulated + segment;
    char c = at < input.size() ? input[at] : '\0';
    bool more = at < input.size();
    if (more && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-')) {
      ++segment;
      has_nondigit = true;
      continue;
    }
    if (more && c >= '0' && c <= '9') {
      ++segment;
      continue;
    }
    bool dot = more && c == '.';
    if (segment == 0) {
      if (accumulated == 0 && !dot) return std::pair{std::string_view{}, input};
      return std::unexpected(SemverError{SemverErrorKind::empty_segment, pos});
    }
    if (pos == SemverPosition::pre_release && segment > 1 && !has_nondigit && input[accumulated] == '0')
      return std::unexpected(SemverError{SemverErrorKind::leading_zero, pos});
    accumulated += segment;
    if (dot) {
      accumulated += 1;
      segment = 0;
      has_nondigit = false;
    } else {
      return std::pair{input.substr(0, accumulated), input.substr(accumulated)};
    }
  }
}

}  // namespace semver_detail

std::expected<Version, SemverError> Version::parse(std::string_view text) {
  using namespace semver_detail;
  if (text.empty()) return std::unexpected(SemverError{SemverErrorKind::empty});
  Version v;
  auto dot = [](std::string_view rest, SemverPosition pos) -> std::expected<std::string_view, SemverError> {
    if (!rest.empty() && rest[0] == '.') return rest.substr(1);
    if (!rest.empty()) return std::unexpected(SemverError{SemverErrorKind::unexpected_char_after, pos, first_char(rest)});
    return std::unexpected(SemverError{SemverErrorKind::unexpected_end, pos});
  };
  auto major = numeric_identifier(text, SemverPosition::major);
  if (!major) return std::unexpected(major.error());
  auto rest = dot(major->second, SemverPosition::major);
  if (!rest) return std::unexpected(rest.error());
  auto minor = numeric_identifier(*rest, SemverPosition::minor);
  if (!minor) return std::unexpected(minor.error());
  rest = dot(minor->second, SemverPosition::minor);
  if (!rest) return std::unexpected(rest.error());
  auto patch = numeric_identifier(*rest, SemverPosition::patch);
  if (!patch) return std::unexpected(patch.error());
  v.major = major->first;
  v.minor = minor->first;
  v.patch = patch->first;
  std::string_view tail = patch->second;
  SemverPosition pos = SemverPosition::patch;
  if (!tail.empty() && tail[0] == '-') {
    pos = SemverPosition::pre_release;
    auto pre = identifier(tail.substr(1), pos);
    if (!pre) return std::unexpected(pre.error());
    if (pre->first.empty()) return std::unexpected(SemverError{SemverErrorKind::empty_segment, pos});
    v.pre_release = std::string(pre->first);
    tail = pre->second;
  }
  if (!tail.empty() && tail[0] == '+') {
    pos = SemverPosition::build;
    auto build = identifier(tail.substr(1), pos);
    if (!build) return std::unexpected(build.error());
    if (build->first.empty()) return std::unexpected(SemverError{SemverErrorKind::empty_segment, pos});
    v.build = std::string(build->first);
    tail = build->second;
  }
  if (!tail.empty()) return std::unexpected(SemverError{SemverErrorKind::unexpected_char_after, pos, first_char(tail)});
  return v;
}

std::string Version::to_string() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

namespace {

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return !s.empty();
}

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

// Next dot-separated identifier of `s` from `pos`; false at the end.
bool next_identifier(std::string_view s, std::size_t& pos, std::string_view& out) {
  if (pos > s.size()) return false;
  auto dot = s.find('.', pos);
  if (dot == std::string_view::npos) dot = s.size();
  out = s.substr(pos, dot - pos);
  pos = dot + 1;
  return true;
}

// Walks two non-empty dot-separated identifier lists: numeric identifiers rank below
// alphanumeric ones and are ordered by `numeric`; alphanumeric ones by their bytes; a list that
// is a prefix of the other ranks lower.
template <typename NumericOrder>
std::strong_ordering compare_identifier_lists(std::string_view a, std::string_view b, NumericOrder numeric) {
  std::size_t pa = 0, pb = 0;
  std::string_view ia, ib;
  for (;;) {
    bool has_a = next_identifier(a, pa, ia), has_b = next_identifier(b, pb, ib);
    if (!has_a || !has_b) {
      if (has_a == has_b) return std::strong_ordering::equal;
      return has_a ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    bool na = all_digits(ia), nb = all_digits(ib);
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    auto order = na ? numeric(ia, ib) : compare_bytes(ia, ib);
    if (order != 0) return order;
  }
}

}  // namespace

std::strong_ordering compare_pre_release(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) {
    if (a.empty() && b.empty()) return std::strong_ordering::equal;
    return a.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // Numeric pre-release identifiers have no leading zeros: longer is larger.
  return compare_identifier_lists(a, b, [](std::string_view x, std::string_view y) {
    auto order = x.size() <=> y.size();
    return order != 0 ? order : compare_bytes(x, y);
  });
}

std::strong_ordering compare_build(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) {
    if (a.empty() && b.empty()) return std::strong_ordering::equal;
    return a.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  // Build numbers may have leading zeros: by value first, then the shorter text first.
  return compare_identifier_lists(a, b, [](std::string_view x, std::string_view y) {
    auto vx = x.substr(std::min(x.find_first_not_of('0'), x.size()));
    auto vy = y.substr(std::min(y.find_first_not_of('0'), y.size()));
    auto order = vx.size() <=> vy.size();
    if (order == 0) order = compare_bytes(vx, vy);
    if (order == 0) order = x.size() <=> y.size();
    return order;
  });
}

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  return compare_pre_release(a.pre_release, b.pre_release);
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = compare_precedence(a, b); c != 0) return c;
  return compare_build(a.build, b.build);
}

}  // namespace qv::platform
