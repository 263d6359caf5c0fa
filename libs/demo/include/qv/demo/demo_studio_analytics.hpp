#pragma once
// The demo's download analytics of a studio project: the demo keeps no download history, so the
// figures are made from the project's own numbers (id, downloads, rating, versions) and the dates.
// The same project on the same day always gives the same chart; it moves on by one day at
// midnight UTC.
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "qv/backend/studio/creator_project.hpp"
#include "qv/backend/studio/studio_analytics.hpp"

namespace qv::demo {

// The rows of "byVersion": each version with a version text and its share of the period's
// `total`, that is its download count times the total divided by the sum of all versions' counts
// (at least 1), rounded down; versions without a text are passed over but still count in the sum.
void fill_demo_analytics_series(std::span<const backend::StudioVersion> versions, std::uint64_t total,
                                std::vector<backend::VersionDownloads>& by_version);

// The last `days` days (1 to 365) up to and including `today`, one point a day. Without a
// published or yanked version every download figure is 0 and "topCountries" is absent; without a
// rating average "ratingDistribution" is absent.
backend::StudioAnalytics demo_studio_analytics(const backend::StudioProject& project, std::uint32_t days,
                                               std::chrono::sys_days today);

}  // namespace qv::demo
