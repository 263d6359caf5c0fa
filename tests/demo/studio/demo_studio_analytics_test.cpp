// The demo studio's generated analytics: the daily series, totals, versions, rating spread and
// countries made from a project's own numbers, and the operation's checks and their order.
#include "demo_studio_snapshot.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "demo_operations_fixture.hpp"
#include "demo_state_snapshot.hpp"
#include "qv/backend/studio/studio_record_writers.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_studio_analytics.hpp"
#include "qv/platform/time.hpp"

namespace qv::demo {
namespace {

using namespace std::chrono_literals;
using backend::ErrorCode;
using backend::VersionState;

// Saturday 3 and Sunday 4 January 2026, then Monday 5.
constexpr std::chrono::sys_days kMonday = std::chrono::sys_days(2026y / std::chrono::January / 5);

backend::StudioVersion analytics_version(std::optional<std::string> number, VersionState status, std::uint64_t downloads) {
  backend::StudioVersion version;
  version.id = "ver_" + number.value_or("none");
  version.version = std::move(number);
  version.status = status;
  version.downloads = downloads;
  return version;
}

backend::StudioProject analytics_project(std::uint64_t downloads, std::vector<backend::StudioVersion> versions) {
  backend::StudioProject project;
  project.id = "prj_chart";
  project.downloads = downloads;
  project.versions = std::move(versions);
  return project;
}

std::uint64_t day_weight(const std::string& date) { return fnv1a64("prj_chart|" + date) % 41 + 80; }

TEST(DemoStudioAnalytics, TheDailySeriesFollowsTheDownloadsAndTheWeekend) {
  struct Case {
    std::uint64_t downloads;
    std::uint64_t weekday_factor;  // f × B / 100
    std::uint64_t weekend_factor;
  };
  // B = max(3, D / 400): 1,000 gives 3 (weekends too, as 125 × 3 / 100 is 3); 100,000 gives 250.
  for (const Case c : {Case{1'000, 3, 3}, Case{100'000, 250, 312}}) {
    const auto project = analytics_project(c.downloads, {analytics_version("1.0.0", VersionState::published, 10)});
    const auto a = demo_studio_analytics(project, 3, kMonday);
    EXPECT_EQ(a.from, "2026-01-03");
    EXPECT_EQ(a.to, "2026-01-05");
    ASSERT_EQ(a.series.size(), 3u);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const auto& point = a.series[i];
      EXPECT_EQ(point.date, std::vector<std::string>({"2026-01-03", "2026-01-04", "2026-01-05"})[i]);
      const std::uint64_t factor = i < 2 ? c.weekend_factor : c.weekday_factor;
      EXPECT_EQ(point.downloads, day_weight(point.date) * factor / 100) << c.downloads << " " << point.date;
      EXPECT_EQ(point.unique_installs, point.downloads * 18 / 25);
      total += point.downloads;
    }
    EXPECT_EQ(a.totals.downloads, total);
    EXPECT_EQ(a.totals.unique_installs, total * 18 / 25);
    EXPECT_EQ(a.totals.followers, c.downloads / 37 + fnv1a64("prj_chart") % 50);
    ASSERT_EQ(a.by_version.size(), 1u);
    EXPECT_EQ(a.by_version[0].downloads, total);  // the one version holds every download

    ASSERT_TRUE(a.top_countries);
    const std::vector<std::pair<std::string, std::uint64_t>> shares{{"US", 312}, {"BR", 141}, {"DE", 97},
                                                                    {"GB", 88},  {"FR", 71},  {"PL", 54}};
    ASSERT_EQ(a.top_countries->size(), shares.size());
    for (std::size_t i = 0; i < shares.size(); ++i) {
      EXPECT_EQ((*a.top_countries)[i].code, shares[i].first);
      EXPECT_EQ((*a.top_countries)[i].downloads, total * shares[i].second / 1000);
    }
    EXPECT_EQ((*a.top_countries)[3].name, "United Kingdom");
  }
}

TEST(DemoStudioAnalytics, WithoutAReleasedVersionEveryDownloadFigureIsZero) {
  const auto project = analytics_project(
      5'000, {analytics_version("2.0.0", VersionState::in_review, 40), analytics_version("1.0.0", VersionState::rejected, 60)});
  const auto a = demo_studio_analytics(project, 30, kMonday);
  ASSERT_EQ(a.series.size(), 30u);
  for (const auto& point : a.series) EXPECT_EQ(point.downloads, 0u) << point.date;
  EXPECT_EQ(a.totals.downloads, 0u);
  EXPECT_EQ(a.totals.unique_installs, 0u);
  EXPECT_EQ(a.totals.followers, 5'000 / 37 + fnv1a64("prj_chart") % 50);
  // Every version with a number has its row, at 0 downloads, released or not.
  ASSERT_EQ(a.by_version.size(), 2u);
  EXPECT_EQ(a.by_version[0].version, "2.0.0");
  EXPECT_EQ(a.by_version[1].version, "1.0.0");
  EXPECT_EQ(a.by_version[0].downloads + a.by_version[1].downloads, 0u);
  EXPECT_EQ(a.top_countries, std::nullopt);
  EXPECT_EQ(a.rating_distribution, std::nullopt);
  const std::string text = backend::studio_analytics_to_json(a);
  EXPECT_EQ(text.find("ratingDistribution"), std::string::npos) << text;
  EXPECT_EQ(text.find("topCountries"), std::string::npos) << text;

  EXPECT_EQ(demo_studio_analytics(analytics_project(0, {}), 7, kMonday).totals.followers, 0u);
}

TEST(DemoStudioAnalytics, VersionsShareTheTotalAndUnnumberedOnesAreLeftOut) {
  // A yanked version counts as released; the draft without a number is counted but not listed.
  const auto project = analytics_project(100'000, {analytics_version(std::nullopt, VersionState::draft, 100),
                                                   analytics_version("1.1.0", VersionState::yanked, 300),
                                                   analytics_version("1.0.0", VersionState::published, 600)});
  const auto a = demo_studio_analytics(project, 7, kMonday);
  ASSERT_EQ(a.by_version.size(), 2u);
  EXPECT_EQ(a.by_version[0].version, "1.1.0");
  EXPECT_EQ(a.by_version[0].downloads, 300 * a.totals.downloads / 1000);
  EXPECT_EQ(a.by_version[1].version, "1.0.0");
  EXPECT_EQ(a.by_version[1].downloads, 600 * a.totals.downloads / 1000);
  EXPECT_TRUE(a.top_countries);

  // Versions that all have no downloads divide by 1.
  const auto silent = demo_studio_analytics(
      analytics_project(100'000, {analytics_version("1.0.0", VersionState::published, 0)}), 7, kMonday);
  EXPECT_GT(silent.totals.downloads, 0u);
  EXPECT_EQ(silent.by_version[0].downloads, 0u);
}

TEST(DemoStudioAnalytics, TheRatingSpreadAddsUpToTheCount) {
  struct Case {
    double average;
    std::uint32_t count;
    std::vector<std::uint64_t> spread;
  };
  const std::vector<Case> cases{
      {4.5, 10, {0, 0, 1, 4, 5}},  // the rest goes to five stars: 4.5 rounds up
      {3.0, 7, {0, 1, 5, 1, 0}},
      {1.0, 0, {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto project = analytics_project(10, {});
    project.rating = backend::Rating{c.average, c.count};
    EXPECT_EQ(demo_studio_analytics(project, 1, kMonday).rating_distribution, c.spread) << c.average;
  }
}

TEST(DemoStudioAnalytics, LongerRangesEndWithTheSameDays) {
  const auto project = analytics_project(100'000, {analytics_version("1.0.0", VersionState::published, 1)});
  const auto week = demo_studio_analytics(project, 7, kMonday);
  const auto month = demo_studio_analytics(project, 30, kMonday);
  ASSERT_EQ(month.series.size(), 30u);
  EXPECT_EQ(std::vector(month.series.end() - 7, month.series.end()), week.series);
  EXPECT_EQ(month.from, "2025-12-07");
  EXPECT_EQ(demo_studio_analytics(project, 7, kMonday), week);

  const auto day = demo_studio_analytics(project, 1, kMonday);
  ASSERT_EQ(day.series.size(), 1u);
  EXPECT_EQ(day.series[0].date, "2026-01-05");
  EXPECT_EQ(day.from, "2026-01-05");
  EXPECT_EQ(day.to, "2026-01-05");

  const auto year = demo_studio_analytics(project, 365, kMonday);
  EXPECT_EQ(year.from, "2025-01-06");
  EXPECT_EQ(year.series.size(), 365u);
}

using DemoStudioAnalyticsOperation = testing::DemoOperationsTest;

TEST_F(DemoStudioAnalyticsOperation, ASeededProjectEndsToday) {
  const std::string project_id = "prj_" + hash12("qorvstudio/enhanced-vice-city-lighting");
  const auto before = testing::snapshot_demo_state(demo);
  const std::string studio_before = testing::studio_state_text(demo);
  // The day may turn during the call; the answer ends on the day before or the day after.
  const std::string today = platform::format_rfc3339(platform::now(), 0).substr(0, 10);
  auto answer = run(demo.studio_analytics(project_id, 30));
  const std::string later = platform::format_rfc3339(platform::now(), 0).substr(0, 10);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->to == today || answer->to == later) << answer->to;
  EXPECT_EQ(answer->series.size(), 30u);
  EXPECT_EQ(answer->series.back().date, answer->to);
  EXPECT_GT(answer->totals.downloads, 0u);
  EXPECT_TRUE(answer->top_countries);
  EXPECT_TRUE(answer->rating_distribution);
  EXPECT_TRUE(testing::snapshot_demo_state(demo) == before);
  EXPECT_EQ(testing::studio_state_text(demo), studio_before);
}

// Every version with a number has a row, in the project's version order, whatever its state:
// Neon Reflections lists its cancelled 1.0.0 draft and its 0.9.0 in review.
TEST_F(DemoStudioAnalyticsOperation, EveryNumberedVersionHasARowWhateverItsState) {
  struct Case {
    std::string project;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases{
      {"prj_neonreflect", {"1.0.0", "0.9.0"}},
      {"prj_" + hash12("qorvstudio/enhanced-vice-city-lighting"), {"2.3.0", "2.2.0", "2.1.0"}},
      {"prj_" + hash12("qorvstudio/ocean-drive-reshade"), {"1.6.0"}},
  };
  for (const auto& c : cases) {
    auto answer = run(demo.studio_analytics(c.project, 30));
    ASSERT_TRUE(answer) << c.project << ": " << answer.error().message;
    std::vector<std::string> rows;
    for (const auto& row : answer->by_version) rows.push_back(row.version);
    EXPECT_EQ(rows, c.rows) << c.project;
  }
}

TEST_F(DemoStudioAnalyticsOperation, TheChecksComeInTheirOrder) {
  const std::string project_id = "prj_" + hash12("qorvstudio/enhanced-vice-city-lighting");
  struct Case {
    const char* what;
    std::string project;
    std::uint32_t days;
    ErrorCode code;
    std::string message;
  };
  // The range is checked before the project is looked up.
  const std::vector<Case> cases{
      {"0 days", "prj_nothing", 0, ErrorCode::Validation, "Pick a range of 1 to 365 days."},
      {"366 days", "prj_nothing", 366, ErrorCode::Validation, "Pick a range of 1 to 365 days."},
      {"unknown project", "prj_nothing", 7, ErrorCode::NotFound, "Project not found."},
  };
  for (const auto& c : cases) {
    auto answer = run(demo.studio_analytics(c.project, c.days));
    ASSERT_FALSE(answer) << c.what;
    EXPECT_EQ(answer.error().code, c.code) << c.what;
    EXPECT_EQ(answer.error().message, c.message) << c.what;
  }
  // The gate comes first of all.
  go_offline();
  auto offline = run(demo.studio_analytics("prj_nothing", 0));
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error().code, ErrorCode::Offline);
  sign({backend::AuthSignedIn{demo_auth_user(true)}});
  auto player = run(demo.studio_analytics(project_id, 7));
  ASSERT_FALSE(player);
  EXPECT_EQ(player.error().code, ErrorCode::PermissionDenied);
}

}  // namespace
}  // namespace qv::demo
