#pragma once
// A project's download figures over a range of days, as the studio's analytics page shows them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::backend {

struct AnalyticsTotals {
  std::uint64_t downloads = 0;
  std::uint64_t unique_installs = 0;
  std::uint64_t followers = 0;
  friend bool operator==(const AnalyticsTotals&, const AnalyticsTotals&) = default;
};

struct AnalyticsPoint {
  std::string date;
  std::uint64_t downloads = 0;
  std::uint64_t unique_installs = 0;
  friend bool operator==(const AnalyticsPoint&, const AnalyticsPoint&) = default;
};

struct VersionDownloads {
  std::string version;
  std::uint64_t downloads = 0;
  friend bool operator==(const VersionDownloads&, const VersionDownloads&) = default;
};

struct CountryDownloads {
  std::string code;  // region code; "XX" when unknown
  std::string name;
  std::uint64_t downloads = 0;
  friend bool operator==(const CountryDownloads&, const CountryDownloads&) = default;
};

struct StudioAnalytics {
  std::string from;
  std::string to;
  AnalyticsTotals totals;
  std::vector<AnalyticsPoint> series;
  std::vector<VersionDownloads> by_version;
  std::optional<std::vector<std::uint64_t>> rating_distribution;
  std::optional<std::vector<CountryDownloads>> top_countries;
  friend bool operator==(const StudioAnalytics&, const StudioAnalytics&) = default;
};

}  // namespace qv::backend
