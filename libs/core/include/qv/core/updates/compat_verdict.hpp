#pragma once
// Whether an installed version suits its install's game build, and why: from what the package
// declares, what the web service added later (amended builds, community reports) and the newer
// installed versions of the same mod.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include <string>
#include <string_view>

#include "qv/core/updates/compat_status.hpp"
#include "qv/core_types/library/build_version.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/gsd/model.hpp"

namespace qv::core {

using namespace qv::core_types;

// "compatible", "needs_update", "incompatible", "unknown".
std::string_view compat_status_text(CompatStatus status);

enum class CompatReasonKind : std::uint8_t {
  NoBuild,
  CodeOnUnknownBuild,
  LoaderMissing,
  ListedBuild,
  AmendedBuild,
  NewerVersion,
  CommunityReports,
  AnyBuild,
  NotListed,
};

struct CompatReason {
  CompatReasonKind kind = CompatReasonKind::NoBuild;
  std::string loader;                       // LoaderMissing: the capability's name
  std::optional<platform::Version> newer;   // NewerVersion: the highest acceptable newer version
  std::uint32_t works = 0;                  // CommunityReports
  std::uint32_t broken = 0;
  bool operator==(const CompatReason&) const = default;
};

struct CompatVerdict {
  CompatStatus status = CompatStatus::Unknown;
  CompatReason reason;
  bool operator==(const CompatVerdict&) const = default;
};

// The game build of an install as the verdict reads it.
struct InstallBuild {
  std::optional<manifest::BuildVersion> version;
  BuildStatus status = BuildStatus::Unknown;
};

// A newer installed version of the same mod, as the verdict weighs it: its version, its
// manifest and the builds the web service added for it (empty without remote metadata).
struct NewerInstalledVersion {
  const platform::Version* version = nullptr;
  const manifest::Manifest* manifest = nullptr;
  std::span<const manifest::BuildVersion> amended_builds;
};

// From `installed` in its order, each version of the same mod (owner and slug, byte-wise) with a
// strictly higher semantic version than `version`.
std::vector<NewerInstalledVersion> next_newer_installed_version(const StoredVersion& version,
                                                                std::span<const StoredVersion* const> installed);

// The first rule that applies to `version` on the build gives the verdict; `newer` are the mod's
// newer installed versions, `builds` the definition's builds (for the loaders a build supports).
CompatVerdict judge_version_compat(const StoredVersion& version, std::span<const NewerInstalledVersion> newer,
                                   const InstallBuild& build, std::span<const gsd::model::GsdBuild> builds);

// The verdict of `version` for the build: its newer installed versions gathered, then judged.
// `installed` holds the install's versions (any mods, any
// order): those of the same mod with a higher semantic version count as newer. `builds` are the
// definition's builds (for the loaders a build supports).
CompatVerdict version_compat_verdict(const StoredVersion& version, std::span<const StoredVersion* const> installed,
                                     const InstallBuild& build, std::span<const gsd::model::GsdBuild> builds);

}  // namespace qv::core
