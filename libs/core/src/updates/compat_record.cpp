#include "qv/core/updates/compat_record.hpp"

#include <algorithm>

namespace qv::core {

bool community_reports_equal(const std::vector<manifest::CommunityReports>& a,
                             const std::vector<manifest::CommunityReports>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.works == y.works && x.broken == y.broken && manifest::build_versions_equal(x.build, y.build);
  });
}

std::optional<manifest::RemoteMeta> updated_compat_record(const std::optional<manifest::RemoteMeta>& stored,
                                                          std::vector<manifest::BuildVersion> amended_builds,
                                                          std::vector<manifest::CommunityReports> community) {
  const manifest::RemoteMeta start = stored.value_or(manifest::RemoteMeta{});
  manifest::RemoteMeta next = start;
  std::stable_sort(amended_builds.begin(), amended_builds.end());
  amended_builds.erase(std::unique(amended_builds.begin(), amended_builds.end(), manifest::build_versions_equal),
                       amended_builds.end());
  next.amended_builds = std::move(amended_builds);
  std::stable_sort(community.begin(), community.end(),
                   [](const auto& a, const auto& b) { return a.build < b.build; });
  next.community = std::move(community);

  const bool same_builds = std::equal(next.amended_builds.begin(), next.amended_builds.end(),
                                      start.amended_builds.begin(), start.amended_builds.end(),
                                      manifest::build_versions_equal);
  const bool same = same_builds && community_reports_equal(next.community, start.community) &&
                    next.thumbnail_url == start.thumbnail_url && next.hero_image_url == start.hero_image_url &&
                    next.author == start.author && next.has_code == start.has_code &&
                    next.published_at == start.published_at && next.changelog == start.changelog &&
                    next.description == start.description && next.verified_creator == start.verified_creator &&
                    next.scan_status == start.scan_status;
  if (same) return std::nullopt;
  return next;
}

}  // namespace qv::core
