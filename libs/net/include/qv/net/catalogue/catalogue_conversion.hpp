#pragma once
// The web service's records of mods and versions turned into the core's: a version's details, one
// entry of a version listing, the game-build entries, a mod's catalogue record, and the choice of
// one version id from a listing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/core/install/remote_records.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/net/catalogue/mod_records.hpp"
#include "qv/net/catalogue/version_records.hpp"
#include "qv/platform/semver.hpp"

namespace qv::net {

inline constexpr std::string_view kPlatformLogTarget = "qv_net::platform";

// A version id as one path segment the way the version details address it: letters, digits and
// "*-._" stay, a space is "+", every other byte "%XX".
std::string version_id_path_segment(std::string_view id);

// Scan state of the main file (the first "primary" one, else the first), the dependencies with a
// known relation (empty text: required; others dropped), the amended builds and the build votes.
core::RemoteVersionDetail remote_version_detail_from_wire(const VersionDetailWire& wire);
// The builds of the entries whose source is exactly "amended", unreadable ones dropped, sorted,
// the first of equal builds kept (1.0.9 and 1.0.9.0 are equal).
std::vector<manifest::BuildVersion> amended_builds_from_entries(const std::vector<BuildEntryWire>& entries);
// The entries with a vote (any source), sorted by build, the first of equal builds kept with its
// own votes.
std::vector<core::BuildVotes> build_votes_from_entries(const std::vector<BuildEntryWire>& entries);
// None, with the warning "skipping version with unparseable fields", when the version, the
// game-build requirement or the publication time does not read.
std::optional<core::RemoteVersion> version_from_summary(const VersionSummary& summary);

// Whether a listing entry's status is exactly "yanked".
bool is_yanked(const VersionSummary& summary);

// The catalogue record and the listing as one RemoteMod. A reference or kind the core cannot read
// is the platform error 502 "bad_response" "unexpected {} from the platform: {}".
core_types::CoreResult<core::RemoteMod> remote_mod_from_detail(const ModDetail& detail,
                                                         const std::vector<VersionSummary>& versions);

// The id of a listed version that is not yanked: with `wanted`, the first entry equal to it in all
// parts (build metadata included); without, the greatest version (unreadable ones lowest, the
// later of equal ones). None qualifies: NotFound "version" "owner/slug[@version]".
core_types::CoreResult<std::string> pick_version_id(const manifest::RefParts& mod_ref,
                                              const std::vector<VersionSummary>& versions,
                                              const std::optional<platform::Version>& wanted);

}  // namespace qv::net
