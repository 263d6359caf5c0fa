#pragma once
// Version ranges over semantic versions: "||" alternatives of white-space separated comparisons,
// with hyphen ranges ("1.0 - 2.0"), e.g. ">=1.2 <2 || ^3.1".
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "qv/manifest/grammar_error.hpp"
#include "qv/platform/semver.hpp"
#include "qv/platform/semver_requirement.hpp"

namespace qv::manifest {

inline constexpr std::size_t kMaxRangeBytes = 256;

struct VersionRange {
  std::string text;  // as written, without leading and trailing white space
  std::vector<platform::SemverRequirement> alternatives;

  friend bool operator==(const VersionRange&, const VersionRange&) = default;
};
// The name the range goes by where dependency entries are checked and versions matched.
using VersionRequirement = VersionRange;

std::expected<VersionRange, GrammarError> parse_version_range(std::string_view text);

// The range "*": every version without a pre-release part.
VersionRange any_version_requirement();
// "=" followed by the version's text; it matches that version alone.
VersionRange exact_version_requirement(const platform::Version& version);

// Whether `version` satisfies some alternative of `range` (see SemverRequirement::matches for the
// pre-release rule; build metadata plays no part).
bool requirement_matches(const VersionRange& range, const platform::Version& version);

}  // namespace qv::manifest
