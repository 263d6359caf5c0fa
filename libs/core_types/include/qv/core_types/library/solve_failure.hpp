#pragma once
// Why the local dependency solver found no set of versions, and the one-line text the user reads.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/manifest/versions/version_range.hpp"
#include "qv/platform/semver.hpp"

namespace qv::core_types {

// One version of one mod.
struct SolveModVersion {
  manifest::RefParts ref;
  platform::Version version;
  bool operator==(const SolveModVersion&) const = default;
};

// Who states a requirement: the user's own selection, or a mod version.
struct UserSelection {
  bool operator==(const UserSelection&) const = default;
};
using SolveRequester = std::variant<UserSelection, SolveModVersion>;

// A requirement and who stated it.
struct SolveReason {
  SolveRequester requester;
  manifest::VersionRange requirement;
  bool operator==(const SolveReason&) const = default;
};

namespace solve_failure {
struct Unavailable {
  SolveRequester requester;
  manifest::DependencyId needed;
  bool operator==(const Unavailable&) const = default;
};
struct NoMatchingVersion {
  SolveRequester requester;
  manifest::DependencyId needed;
  manifest::VersionRange requirement;
  std::vector<SolveModVersion> candidates;  // the available versions, in the solver's order
  bool operator==(const NoMatchingVersion&) const = default;
};
struct VersionClash {
  SolveRequester requester;
  manifest::DependencyId needed;
  manifest::VersionRange requirement;
  SolveModVersion chosen;
  std::vector<SolveReason> reasons;
  bool operator==(const VersionClash&) const = default;
};
struct Incompatible {
  SolveModVersion first;
  SolveModVersion second;
  std::optional<std::string> reason;
  bool operator==(const Incompatible&) const = default;
};
struct Pinned {
  SolveRequester requester;
  manifest::RefParts mod;
  manifest::VersionRange requirement;
  platform::Version pinned;
  bool operator==(const Pinned&) const = default;
};
struct TooComplex {
  bool operator==(const TooComplex&) const = default;
};
}  // namespace solve_failure

// The requirement checks before a deploy make their findings of the same kinds and texts and call
// a finding `RequirementViolation`; to them a `VersionClash` is a `VersionMismatch` and an
// `Incompatible` a conflict.
using SolveFailure = std::variant<solve_failure::Unavailable, solve_failure::NoMatchingVersion,
                                  solve_failure::VersionClash, solve_failure::Incompatible,
                                  solve_failure::Pinned, solve_failure::TooComplex>;

// At most this many candidates are named in a NoMatchingVersion message.
inline constexpr std::size_t kShownSolveCandidates = 5;

std::string format_solver_failure(const SolveFailure& failure);

// "any version" when some alternative accepts every version, else "version {text}".
std::string requirement_text(const manifest::VersionRange& range);

// How the solver's messages name what is needed: the loader "{name}" for a loader capability,
// else the id's own text ("launcher:{name}", "owner/slug").
std::string describe_loader_dependency(const manifest::DependencyId& needed);

}  // namespace qv::core_types
