#include "qv/platform/semver_requirement.hpp"

#include <fmt/format.h>

namespace qv::platform {
namespace {

using semver_detail::first_char;
using semver_detail::identifier;
using semver_detail::numeric_identifier;

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

std::optional<std::pair<char, std::string_view>> wildcard(std::string_view s) {
  if (!s.empty() && (s[0] == '*' || s[0] == 'x' || s[0] == 'X')) return std::pair{s[0], s.substr(1)};
  return std::nullopt;
}

std::pair<SemverOp, std::string_view> read_op(std::string_view s) {
  if (s.starts_with(">=")) return {SemverOp::greater_eq, s.substr(2)};
  if (s.starts_with("<=")) return {SemverOp::less_eq, s.substr(2)};
  if (s.starts_with('=')) return {SemverOp::exact, s.substr(1)};
  if (s.starts_with('>')) return {SemverOp::greater, s.substr(1)};
  if (s.starts_with('<')) return {SemverOp::less, s.substr(1)};
  if (s.starts_with('~')) return {SemverOp::tilde, s.substr(1)};
  if (s.starts_with('^')) return {SemverOp::caret, s.substr(1)};
  return {SemverOp::caret, s};
}

struct Parsed {
  SemverComparator comparator;
  SemverPosition position;
  std::string_view rest;
};

std::expected<Parsed, SemverError> read_comparator(std::string_view input) {
  auto [op, text] = read_op(input);
  bool default_op = text.size() == input.size();
  text = trim_spaces(text);
  SemverComparator c;
  c.op = op;
  SemverPosition pos = SemverPosition::major;
  auto major = numeric_identifier(text, pos);
  if (!major) return std::unexpected(major.error());
  c.major = major->first;
  text = major->second;
  bool has_wildcard = false;
  if (text.starts_with('.')) {
    text.remove_prefix(1);
    pos = SemverPosition::minor;
    if (auto w = wildcard(text)) {
      has_wildcard = true;
      if (default_op) c.op = SemverOp::wildcard;
      text = w->second;
    } else {
      auto minor = numeric_identifier(text, pos);
      if (!minor) return std::unexpected(minor.error());
      c.minor = minor->first;
      text = minor->second;
    }
  }
  if (text.starts_with('.')) {
    text.remove_prefix(1);
    pos = SemverPosition::patch;
    if (auto w = wildcard(text)) {
      if (default_op) c.op = SemverOp::wildcard;
      text = w->second;
    } else if (has_wildcard) {
      return std::unexpected(SemverError{SemverErrorKind::unexpected_after_wildcard});
    } else {
      auto patch = numeric_identifier(text, pos);
      if (!patch) return std::unexpected(patch.error());
      c.patch = patch->first;
      text = patch->second;
    }
  }
  if (c.patch && text.starts_with('-')) {
    pos = SemverPosition::pre_release;
    auto pre = identifier(text.substr(1), pos);
    if (!pre) return std::unexpected(pre.error());
    if (pre->first.empty()) return std::unexpected(SemverError{SemverErrorKind::empty_segment, pos});
    c.pre_release = std::string(pre->first);
    text = pre->second;
  }
  if (c.patch && text.starts_with('+')) {
    pos = SemverPosition::build;
    auto build = identifier(text.substr(1), pos);
    if (!build) return std::unexpected(build.error());
    if (build->first.empty()) return std::unexpected(SemverError{SemverErrorKind::empty_segment, pos});
    text = build->second;
  }
  return Parsed{std::move(c), pos, trim_spaces(text)};
}

bool matches_exact(const SemverComparator& c, const Version& v) {
  if (v.major != c.major) return false;
  if (c.minor && v.minor != *c.minor) return false;
  if (c.patch && v.patch != *c.patch) return false;
  return v.pre_release == c.pre_release;
}

bool matches_greater(const SemverComparator& c, const Version& v) {
  if (v.major != c.major) return v.major > c.major;
  if (!c.minor) return false;
  if (v.minor != *c.minor) return v.minor > *c.minor;
  if (!c.patch) return false;
  if (v.patch != *c.patch) return v.patch > *c.patch;
  return compare_pre_release(v.pre_release, c.pre_release) > 0;
}

bool matches_less(const SemverComparator& c, const Version& v) {
  if (v.major != c.major) return v.major < c.major;
  if (!c.minor) return false;
  if (v.minor != *c.minor) return v.minor < *c.minor;
  if (!c.patch) return false;
  if (v.patch != *c.patch) return v.patch < *c.patch;
  return compare_pre_release(v.pre_release, c.pre_release) < 0;
}

bool matches_tilde(const SemverComparator& c, const Version& v) {
  if (v.major != c.major) return false;
  if (c.minor && v.minor != *c.minor) return false;
  if (c.patch && v.patch != *c.patch) return v.patch > *c.patch;
  return compare_pre_release(v.pre_release, c.pre_release) >= 0;
}

bool matches_caret(const SemverComparator& c, const Version& v) {
  if (v.major != c.major) return false;
  if (!c.minor) return true;
  auto minor = *c.minor;
  if (!c.patch) return c.major > 0 ? v.minor >= minor : v.minor == minor;
  auto patch = *c.patch;
  if (c.major > 0) {
    if (v.minor != minor) return v.minor > minor;
    if (v.patch != patch) return v.patch > patch;
  } else if (minor > 0) {
    if (v.minor != minor) return false;
    if (v.patch != patch) return v.patch > patch;
  } else if (v.minor != minor || v.patch != patch) {
    return false;
  }
  return compare_pre_release(v.pre_release, c.pre_release) >= 0;
}

}  // namespace

bool SemverComparator::matches(const Version& v) const {
  switch (op) {
    case SemverOp::exact:
    case SemverOp::wildcard: return matches_exact(*this, v);
    case SemverOp::greater: return matches_greater(*this, v);
    case SemverOp::greater_eq: return matches_exact(*this, v) || matches_greater(*this, v);
    case SemverOp::less: return matches_less(*this, v);
    case SemverOp::less_eq: return matches_exact(*this, v) || matches_less(*this, v);
    case SemverOp::tilde: return matches_tilde(*this, v);
    case SemverOp::caret: return matches_caret(*this, v);
  }
  return false;
}

std::string SemverComparator::to_string() const {
  std::string_view prefix;
  switch (op) {
    case SemverOp::exact: prefix = "="; break;
    case SemverOp::greater: prefix = ">"; break;
    case SemverOp::greater_eq: prefix = ">="; break;
    case SemverOp::less: prefix = "<"; break;
    case SemverOp::less_eq: prefix = "<="; break;
    case SemverOp::tilde: prefix = "~"; break;
    case SemverOp::caret: prefix = "^"; break;
    case SemverOp::wildcard: break;
  }
  std::string out = fmt::format("{}{}", prefix, major);
  if (minor) {
    out += fmt::format(".{}", *minor);
    if (patch) {
      out += fmt::format(".{}", *patch);
      if (!pre_release.empty()) out += "-" + pre_release;
    } else if (op == SemverOp::wildcard) {
      out += ".*";
    }
  } else if (op == SemverOp::wildcard) {
    out += ".*";
  }
  return out;
}

std::expected<SemverRequirement, SemverError> SemverRequirement::parse(std::string_view text) {
  text = trim_spaces(text);
  if (auto w = wildcard(text)) {
    auto rest = trim_spaces(w->second);
    if (rest.empty()) return SemverRequirement{};
    if (rest.starts_with(','))
      return std::unexpected(SemverError{SemverErrorKind::wildcard_not_only, SemverPosition::major,
                                         static_cast<char32_t>(w->first)});
    return std::unexpected(SemverError{SemverErrorKind::unexpected_after_wildcard});
  }
  SemverRequirement req;
  for (;;) {
    auto parsed = read_comparator(text);
    if (!parsed) {
      auto error = parsed.error();
      if (auto w = wildcard(text)) {
        auto rest = trim_spaces(w->second);
        if (rest.empty() || rest.starts_with(','))
          error = SemverError{SemverErrorKind::wildcard_not_only, SemverPosition::major, static_cast<char32_t>(w->first)};
      }
      return std::unexpected(error);
    }
    req.comparators.push_back(std::move(parsed->comparator));
    auto rest = parsed->rest;
    if (rest.empty()) return req;
    if (!rest.starts_with(','))
      return std::unexpected(SemverError{SemverErrorKind::expected_comma_found, parsed->position, first_char(rest)});
    if (req.comparators.size() == kMaxComparators)
      return std::unexpected(SemverError{SemverErrorKind::excessive_comparators});
    text = trim_spaces(rest.substr(1));
  }
}

bool SemverRequirement::matches(const Version& v) const {
  for (const auto& c : comparators) {
    if (!c.matches(v)) return false;
  }
  if (v.pre_release.empty()) return true;
  for (const auto& c : comparators) {
    if (c.major == v.major && c.minor == v.minor && c.patch == v.patch && !c.pre_release.empty()) return true;
  }
  return false;
}

std::string SemverRequirement::to_string() const {
  if (comparators.empty()) return "*";
  std::string out;
  for (const auto& c : comparators) {
    if (!out.empty()) out += ", ";
    out += c.to_string();
  }
  return out;
}

}  // namespace qv::platform
