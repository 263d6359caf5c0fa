#pragma once
// Semantic Versioning 2.0.0 versions: parsing, printing and ordering.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qv::platform {

// Where in a version (or a comparator of a requirement) a fault was found.
enum class SemverPosition { major, minor, patch, pre_release, build };

enum class SemverErrorKind {
  empty,                    // "empty string, expected a semver version"
  unexpected_end,           // "unexpected end of input while parsing {pos}"
  unexpected_char,          // "unexpected character {'c'} while parsing {pos}"
  unexpected_char_after,    // "unexpected character {'c'} after {pos}"
  leading_zero,             // "invalid leading zero in {pos}"
  overflow,                 // "value of {pos} exceeds u64::MAX"
  empty_segment,            // "empty identifier segment in {pos}"
  illegal_character,        // "unexpected character in {pos}"
  wildcard_not_only,        // "wildcard req ({c}) must be the only comparator in the version req"
  unexpected_after_wildcard,  // "unexpected character after wildcard in version req"
  excessive_comparators,    // "excessive number of version comparators"
  expected_comma_found,     // "expected comma after {pos}, found {'c'}"
};

struct SemverError {
  SemverErrorKind kind;
  SemverPosition position = SemverPosition::major;
  char32_t character = 0;

  std::string message() const;
};

std::string_view semver_position_name(SemverPosition position);
// A character as the semver messages show it: in single quotes, with escapes for quotes,
// backslashes, control and invisible characters ('\n', '\0', '\u{7f}').
std::string semver_quote_char(char32_t c);

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without the "-", empty if none
  std::string build;        // without the "+", empty if none

  static std::expected<Version, SemverError> parse(std::string_view text);

  // "major.minor.patch[-pre][+build]"
  std::string to_string() const;

  friend bool operator==(const Version&, const Version&) = default;
  // Total order: precedence, then build metadata as the final tie-break (so that versions that
  // differ only in build metadata still sort in a fixed order).
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
};

// Precedence as SemVer 2.0.0 defines it: numbers, then pre-release (a version without one ranks
// higher); build metadata is ignored.
std::strong_ordering compare_precedence(const Version& a, const Version& b);
// Orders two pre-release texts (dot-separated identifiers); an empty text ranks highest.
std::strong_ordering compare_pre_release(std::string_view a, std::string_view b);
// Orders two build metadata texts: identifier by identifier, numeric below alphanumeric, numbers by
// value (then by length), an empty text lowest.
std::strong_ordering compare_build(std::string_view a, std::string_view b);

namespace semver_detail {
// Shared by the version and the requirement parsers. Each returns the rest of the input.
std::expected<std::pair<std::uint64_t, std::string_view>, SemverError> numeric_identifier(std::string_view input,
                                                                                        SemverPosition pos);
std::expected<std::pair<std::string_view, std::string_view>, SemverError> identifier(std::string_view input,
                                                                                   SemverPosition pos);
char32_t first_char(std::string_view input);
}  // namespace semver_detail

}  // namespace qv::platform
