#pragma once
// The build of a game install as the core keeps it: version parts, the SHA-256 of the game
// executable and the build's status.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qv/core_types/common/digest.hpp"
#include "qv/core_types/library/build_version.hpp"
#include "qv/core_types/library/library_records.hpp"

namespace qv::core_types {

// The build's status as the core's game-install operations name it.
using InstallBuildStatus = BuildStatus;

struct BuildIdentity {
  std::optional<std::vector<std::uint32_t>> version;
  std::optional<Digest> exe_sha256;
  InstallBuildStatus status = InstallBuildStatus::Unknown;
  bool operator==(const BuildIdentity&) const = default;
};

// Equal after dropping trailing zero parts from both (1.0.2 equals 1.0.2.0; an empty list equals 0.0).
bool build_parts_equal(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b);
// Both absent, or both present and equal as above.
bool build_versions_match(const std::optional<std::vector<std::uint32_t>>& a,
                          const std::optional<std::vector<std::uint32_t>>& b);
// Equal versions (trailing zeros ignored), the same hash (or both absent) and the same status.
bool same_build(const BuildIdentity& a, const BuildIdentity& b);

// What the UI shows of a build: its version text (absent without a version) and status.
GameBuildState build_state(const BuildIdentity& build);

// The stored build of an install, and the record with another build put in. A version the library
// cannot hold (no parts, or more than it keeps) is stored as absent.
BuildIdentity build_of(const StoredInstall& install);
void put_build(StoredInstall& install, const BuildIdentity& build);
std::optional<manifest::BuildVersion> to_stored_build_version(const std::optional<std::vector<std::uint32_t>>& parts);

}  // namespace qv::core_types
