#pragma once
// The rules of editing a published studio version and of reading its package locally: game builds
// can only be added, ids go into API paths as one segment, and a package file is inspected into
// the same summary a build gives.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/studio/game_build_list.hpp"
#include "qv/backend/studio/studio_package_records.hpp"
#include "qv/backend/studio/studio_records.hpp"

namespace qv::backend {

inline constexpr std::size_t kMaxChangelogChars = 20'000;
inline constexpr std::size_t kMinYankReasonChars = 3;
inline constexpr std::size_t kMaxYankReasonChars = 500;

// The builds to add to a version that lists `current`: every exact build it does not list yet
// (builds equal once trailing zeros are dropped), then every range. Without ranges, a current
// build that parses and is missing from `builds.exact` would be removed: VALIDATION "Builds can
// only be added to a version, not removed: {} stays listed. Yank the version if it doesn't work.".
std::expected<std::vector<std::string>, AppError> check_version_builds_change(const GameBuildList& builds,
                                                                              const std::vector<BuildEntry>& current);

// The debug record of a version edit that goes on without the version's current builds
// ("current builds of {} unavailable: {}"), under the target "qv_app::backend::real::studio";
// nothing is written at the default level (info).
void log_real_studio_798(std::string_view message);

// An id as one API path segment, form-encoded. An id made only of dots (or empty) would be
// resolved away as a path step and send the request elsewhere: VALIDATION "That isn't a {kind} id.".
std::expected<std::string, AppError> studio_id_segment(std::string_view id, std::string_view kind);

// The studio's inspection of an existing package: NOT_FOUND "Package not found: {}" when its
// metadata can't be read, VALIDATION "Pick a .qorv or .zip file." for anything but a regular file,
// ARCHIVE_INVALID when the archive is refused or the file can't be hashed. What the manifest says
// is never a failure: every finding is an issue of the answer.
std::expected<PackageBuild, AppError> inspect_package_file(const std::filesystem::path& package);

}  // namespace qv::backend
