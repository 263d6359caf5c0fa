#include "qv/backend/studio/game_build_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::backend {
namespace {

const std::string kBuildTextError =
    "Enter game builds like 1.0.120.0, a list (1.0.120.0, 1.0.121.0) or a range (>=1.0.120.0).";

std::string repeat(std::string_view part, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += part;
  return out;
}

TEST(GameBuildList, SplitsExactBuildsAndRanges) {
  struct Case {
    std::string text;
    std::vector<std::string> exact;
    std::vector<std::string> ranges;
  };
  const std::vector<Case> cases{
      {"", {}, {}},
      {"   ", {}, {}},
      {"\t1.0.120.0\n", {"1.0.120.0"}, {}},
      {"1.0.120.0, 1.0.121.0", {"1.0.120.0", "1.0.121.0"}, {}},
      {"1.0.120.0 1.0.121.0", {"1.0.120.0", "1.0.121.0"}, {}},
      {">=1.0.120 <1.1", {}, {">=1.0.120 <1.1"}},
      {">=1.0.120    <1.1", {}, {">=1.0.120 <1.1"}},
      {"1.0.x, 1.2.3.4.5, 1234567", {}, {"1.0.x", "1.2.3.4.5", "1234567"}},
      {"1.0, 1.0, 1.0.0,, 007,", {"1.0", "1.0.0", "007"}, {}},
      {"*, 1.0", {"1.0"}, {"*"}},
      {"1.0 >=2", {}, {"1.0 >=2"}},
      {"1., .1", {}, {"1.", ".1"}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_game_builds(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(parsed->exact, c.exact) << c.text;
    EXPECT_EQ(parsed->ranges, c.ranges) << c.text;
  }
  EXPECT_EQ(validate_build_range(std::nullopt).value(), std::optional<std::string>());
  EXPECT_EQ(validate_build_range(std::string(" 1.0 ")).value(), std::optional<std::string>("1.0"));
}

TEST(GameBuildList, RefusesBadTextsWithTheirMessages) {
  const std::string range64 = ">=" + repeat("1", 62);
  std::string fifty;
  std::string fifty_one;
  std::string sixty_with_repeats;
  for (int i = 0; i < 51; ++i) {
    (i < 50 ? fifty : fifty_one) += std::to_string(i) + ",";
    if (i < 50) fifty_one += std::to_string(i) + ",";
  }
  for (int i = 0; i < 60; ++i) sixty_with_repeats += std::to_string(i % 50) + ",";
  for (const auto& ok : {repeat("1.0,", 50), range64, fifty, sixty_with_repeats}) {
    EXPECT_TRUE(parse_game_builds(ok)) << ok;
  }
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases{
      {"*", kBuildTextError},
      {"v1.0", kBuildTextError},
      {"1.0;1.1", kBuildTextError},
      {"1.0\t1.1", kBuildTextError},
      {"1.0\u00a0<2", kBuildTextError},
      {repeat("1.0,", 50) + "1", kBuildTextError},
      {range64 + "1", "\"" + range64 + "1\" is too long for a build range."},
      {" 1.0, " + range64 + "1  , 2", "\"" + range64 + "1\" is too long for a build range."},
      {fifty_one, "Name at most 50 game builds or ranges at once."},
  };
  for (const auto& c : cases) {
    auto parsed = parse_game_builds(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().code, ErrorCode::Validation);
    EXPECT_EQ(parsed.error().message, c.message);
    EXPECT_FALSE(parsed.error().details);
  }
}

}  // namespace
}  // namespace qv::backend
