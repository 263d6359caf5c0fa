#pragma once
// Keeping the web service's compatibility data of an installed version (its amended builds and
// the community's reports) current in the version's stored catalogue data.

#include <optional>
#include <vector>

#include "qv/manifest/versions/game_build.hpp"
#include "qv/manifest/writers/stored_records.hpp"

namespace qv::core {

// Same length, and pairwise equal counts and builds (builds equal without trailing zeros).
bool community_reports_equal(const std::vector<manifest::CommunityReports>& a,
                             const std::vector<manifest::CommunityReports>& b);

// The stored record (or an empty one) with the fresh amended builds (sorted, repeats removed) and
// the fresh community reports (sorted by build, none removed); none when that equals the stored
// record, so that nothing needs writing.
std::optional<manifest::RemoteMeta> updated_compat_record(const std::optional<manifest::RemoteMeta>& stored,
                                                          std::vector<manifest::BuildVersion> amended_builds,
                                                          std::vector<manifest::CommunityReports> community);

}  // namespace qv::core
