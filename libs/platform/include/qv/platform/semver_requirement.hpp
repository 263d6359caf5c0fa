#pragma once
// Semantic-version requirements: comma-separated comparators such as ">=1.2.0, <2" or "~1.4",
// with the operators =, >, >=, <, <=, ~, ^ (none means ^) and the wildcards *, x, X.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/platform/semver.hpp"

namespace qv::platform {

enum class SemverOp { exact, greater, greater_eq, less, less_eq, tilde, caret, wildcard };

struct SemverComparator {
  SemverOp op = SemverOp::caret;
  std::uint64_t major = 0;
  std::optional<std::uint64_t> minor;
  std::optional<std::uint64_t> patch;
  std::string pre_release;  // only after a full major.minor.patch

  // Whether `v` meets this comparator alone (the pre-release rule of a whole requirement aside).
  bool matches(const Version& v) const;
  std::string to_string() const;
  friend bool operator==(const SemverComparator&, const SemverComparator&) = default;
};

struct SemverRequirement {
  // Empty: matches every version without a pre-release part ("*").
  std::vector<SemverComparator> comparators;

  static constexpr std::size_t kMaxComparators = 32;

  // Reads "*" alone, or one to 32 comparators separated by commas (spaces around them allowed).
  static std::expected<SemverRequirement, SemverError> parse(std::string_view text);

  // Every comparator matches; a version with a pre-release part additionally needs a comparator
  // with the same major.minor.patch (all written) that has a pre-release part of its own.
  bool matches(const Version& v) const;
  std::string to_string() const;
  friend bool operator==(const SemverRequirement&, const SemverRequirement&) = default;
};

}  // namespace qv::platform
