// The demo studio's analytics page: download figures made up from the project's own numbers, the
// same for a project all day long. The operation only reads the demo state.
#include "qv/demo/demo_studio_analytics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/backend_records.hpp"
#include "qv/backend/studio/studio_checks.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/platform/time.hpp"
#include "demo_studio_projects.hpp"

namespace qv::demo {

namespace {

struct DemoCountryShare {
  std::string_view code;
  std::string_view name;
  std::uint64_t per_mille;
};

// The listed countries take 763 per mille of the downloads; the rest belongs to no listed country.
constexpr std::array<DemoCountryShare, 6> kDemoCountryShares{{
    {"US", "United States", 312},
    {"BR", "Brazil", 141},
    {"DE", "Germany", 97},
    {"GB", "United Kingdom", 88},
    {"FR", "France", 71},
    {"PL", "Poland", 54},
}};

std::string analytics_day_text(std::chrono::sys_days day) {
  return platform::format_rfc3339(platform::TimePoint(day), 0).substr(0, 10);
}

bool analytics_has_release(const backend::StudioProject& project) {
  return std::ranges::any_of(project.versions, [](const backend::StudioVersion& version) {
    return version.status == backend::VersionState::published || version.status == backend::VersionState::yanked;
  });
}

// Five counts adding up to `count`, peaked around the average: the rest of the rounding goes to
// the star the average rounds to.
std::vector<std::uint64_t> analytics_rating_distribution(double average, std::uint32_t count) {
  std::array<std::uint64_t, 5> weights{};
  std::uint64_t weight_sum = 5;
  for (int k = 1; k <= 5; ++k) {
    const double distance = static_cast<double>(k) - average;
    weights[static_cast<std::size_t>(k - 1)] = static_cast<std::uint64_t>(40.0 / (3.0 * distance * distance + 1.0));
    weight_sum += weights[static_cast<std::size_t>(k - 1)];
  }
  std::vector<std::uint64_t> counts(5);
  std::uint64_t given = 0;
  for (std::size_t k = 0; k < 5; ++k) {
    counts[k] = std::uint64_t{count} * (weights[k] + 1) / weight_sum;
    given += counts[k];
  }
  const double peak = std::clamp(std::round(average), 1.0, 5.0);
  counts[static_cast<std::size_t>(peak) - 1] += std::uint64_t{count} - given;
  return counts;
}

}  // namespace

void fill_demo_analytics_series(std::span<const backend::StudioVersion> versions, std::uint64_t total,
                                std::vector<backend::VersionDownloads>& by_version) {
  std::uint64_t version_sum = 0;
  for (const auto& version : versions) version_sum += version.downloads;
  if (version_sum == 0) version_sum = 1;
  for (const auto& version : versions) {
    if (version.version) by_version.push_back({*version.version, version.downloads * total / version_sum});
  }
}

backend::StudioAnalytics demo_studio_analytics(const backend::StudioProject& project, std::uint32_t days,
                                               std::chrono::sys_days today) {
  const std::uint64_t downloads = project.downloads;
  const bool released = analytics_has_release(project);
  const std::chrono::sys_days first = today - std::chrono::days(days - 1);
  const std::uint64_t base = released ? std::max<std::uint64_t>(3, downloads / 400) : 0;

  backend::StudioAnalytics out;
  out.from = analytics_day_text(first);
  out.to = analytics_day_text(today);
  out.totals.followers = downloads == 0 ? 0 : downloads / 37 + fnv1a64(project.id) % 50;

  std::uint64_t total = 0;
  out.series.reserve(days);
  for (std::uint32_t i = 0; i < days; ++i) {
    const std::chrono::sys_days day = first + std::chrono::days(i);
    backend::AnalyticsPoint point;
    point.date = analytics_day_text(day);
    const std::uint64_t weight = fnv1a64(project.id + "|" + point.date) % 41 + 80;
    const std::chrono::weekday weekday(day);
    const std::uint64_t factor = weekday == std::chrono::Saturday || weekday == std::chrono::Sunday ? 125 : 100;
    point.downloads = weight * (factor * base / 100) / 100;
    point.unique_installs = point.downloads * 18 / 25;
    total += point.downloads;
    out.series.push_back(std::move(point));
  }
  out.totals.downloads = total;
  out.totals.unique_installs = total * 18 / 25;

  fill_demo_analytics_series(project.versions, total, out.by_version);

  if (project.rating.avg) out.rating_distribution = analytics_rating_distribution(*project.rating.avg, project.rating.count);
  if (released) {
    std::vector<backend::CountryDownloads> countries;
    for (const auto& share : kDemoCountryShares) {
      countries.push_back({std::string(share.code), std::string(share.name), total * share.per_mille / 1000});
    }
    out.top_countries = std::move(countries);
  }
  return out;
}

backend::AsyncResult<backend::StudioAnalytics> DemoBackend::studio_analytics(std::string project_id, std::uint32_t days) {
  if (auto creator = require_creator(); !creator) co_return std::unexpected(std::move(creator.error()));
  if (auto checked = backend::check_analytics_days(days); !checked) co_return std::unexpected(std::move(checked.error()));
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  auto locked = lock_state();
  auto project = require_studio_project(*locked, project_id);
  if (!project) co_return std::unexpected(std::move(project.error()));
  co_return demo_studio_analytics(**project, days, today);
}

}  // namespace qv::demo
