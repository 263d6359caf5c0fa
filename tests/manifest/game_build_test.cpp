#include "qv/manifest/versions/game_build.hpp"

#include <gtest/gtest.h>

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "qv/platform/json/reader.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::manifest {
namespace {

BuildVersion b(std::string_view text) { return parse_build_version(text).value(); }

TEST(BuildVersionGrammar, ParsesAndPrints) {
  struct Case {
    std::string_view text, printed;
  } cases[] = {{"1.0.120.0", "1.0.120.0"}, {"01.002", "1.2"}, {"4294967295", "4294967295"},
               {"0", "0"}, {"1.2.3.4.5.6.7.8", "1.2.3.4.5.6.7.8"}};
  for (const auto& c : cases) EXPECT_EQ(b(c.text).to_string(), c.printed);
  EXPECT_EQ(b("1.0.120.0").components(), (std::vector<std::uint32_t>{1, 0, 120, 0}));
}

TEST(BuildVersionGrammar, RefusesWithExactMessages) {
  struct Case {
    std::string_view text, message;
  } cases[] = {
      {"", "build version is empty"},
      {"4294967296", "version component `4294967296` is too large"},
      {"00000000001", "`00000000001` is not a numeric version component"},
      {"1..2", "`` is not a numeric version component"},
      {"1.2.", "`` is not a numeric version component"},
      {" 1.2", "` 1` is not a numeric version component"},
      {"1.*", "`*` is not a numeric version component"},
      {"1.2.3.4.5.6.7.8.9", "a build version has at most 8 components"},
      {"1.2.3.4.5.6.7.8.x", "`x` is not a numeric version component"},
  };
  for (const auto& c : cases) {
    auto v = parse_build_version(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().message, c.message);
  }
  EXPECT_EQ(build_version_from_parts({}).error().message, "a build version needs at least one component");
}

TEST(BuildVersionGrammar, ComparesNumericallyComponentByComponent) {
  std::vector<std::string_view> ascending = {"1.2", "1.2.0.1", "1.2.1", "1.10", "2", "10.0.0.1"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i)
    EXPECT_LT(b(ascending[i]), b(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
  EXPECT_TRUE(build_versions_equal(b("1.2"), b("1.2.0.0")));
  EXPECT_TRUE(build_versions_equal(b("0"), b("0.0.0")));
  EXPECT_FALSE(build_versions_equal(b("1.2"), b("1.2.0.1")));
  // The same order over bare component lists, which may be empty or longer than a version.
  using Parts = std::vector<std::uint32_t>;
  struct Case {
    Parts a, b;
    std::strong_ordering order;
  } cases[] = {
      {{}, {0, 0}, std::strong_ordering::equal},
      {{}, {0, 1}, std::strong_ordering::less},
      {{1, 10}, {1, 2, 7}, std::strong_ordering::greater},
      {{1, 2, 3, 4, 5, 6, 7, 8, 0}, {1, 2, 3, 4, 5, 6, 7, 8}, std::strong_ordering::equal},
      {{1, 2, 3, 4, 5, 6, 7, 8, 1}, {1, 2, 3, 4, 5, 6, 7, 8}, std::strong_ordering::greater},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_build_components(c.a, c.b), c.order);
    EXPECT_EQ(compare_build_components(c.b, c.a), 0 <=> c.order);
  }
}

TEST(RequirementVersionGrammar, WildcardsOnlyAtTheEnd) {
  EXPECT_EQ(parse_requirement_version("1.2.*.*").value(), (BuildPattern{{1, 2}, true}));
  EXPECT_EQ(parse_requirement_version("*").value(), (BuildPattern{{}, true}));
  EXPECT_TRUE(parse_requirement_version("1.2.3.4.5.6.7.8.*"));
  EXPECT_EQ(parse_requirement_version("1.*.3").error().message, "`1.*.3`: wildcards are only allowed at the end of a version");
  EXPECT_EQ(parse_requirement_version("1.2.3.4.5.6.7.8.9").error().message, "`1.2.3.4.5.6.7.8.9` has more than 8 components");
}

TEST(BuildRequirementGrammar, RefusesWithExactMessages) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {"|||", "`|` is not a numeric version component"},
      {">= >= 1.2", "`>= >= 1.2`: two operators in a row"},
      {"1.2 >=", "`1.2 >=`: operator without a version"},
      {"1.0 -", "`1.0 -`: incomplete hyphen range"},
      {"* - 2.0", "`* - 2.0`: hyphen ranges need two versions"},
      {"- 1.0", "`- 1.0`: misplaced `-`"},
      {"1.0 - 2.0 - 3.0", "`1.0 - 2.0 - 3.0`: misplaced `-`"},
      {"1.0-2.0", "`0-2` is not a numeric version component"},
      {">=1.0 - 2.0", "`>=1` is not a numeric version component"},
      {"< *", "`<*` can never match"},
      {"<*", "`<*` can never match"},
      {">x", "`>x` can never match"},
      {"x.1", "`x.1`: wildcards are only allowed at the end of a version"},
      {std::string(257, ' '), "build range is longer than 256 characters"},
  };
  for (const auto& c : cases) {
    auto r = parse_build_requirement(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

TEST(BuildRequirementGrammar, MakesComparators) {
  using K = BuildComparator::Kind;
  struct Case {
    std::string_view text;
    BuildComparator first;
  } cases[] = {
      {"1.2", {K::Exact, {1, 2}, 0}},
      {"1.2.*", {K::Exact, {1, 2}, 0}},
      {"=1.2.x", {K::Exact, {1, 2}, 0}},
      {"1.x.x", {K::Exact, {1}, 0}},
      {"  >= 1.2  ", {K::GreaterOrEqual, {1, 2}, 0}},
      {"~1.2.3", {K::Compatible, {1, 2, 3}, 2}},
      {"~1.2.3.*", {K::Exact, {1, 2, 3}, 0}},
      {"~1.2", {K::Exact, {1, 2}, 0}},
      {"^1.2.3", {K::Compatible, {1, 2, 3}, 1}},
      {"^0.2.3", {K::Compatible, {0, 2, 3}, 2}},
      {"^0.0", {K::Compatible, {0, 0}, 2}},
      {"*", {}},
      {"^*", {}},
  };
  for (const auto& c : cases) {
    auto r = parse_build_requirement(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().message;
    ASSERT_EQ(r->alternatives.size(), 1u);
    EXPECT_EQ(r->alternatives[0][0], c.first) << c.text;
  }
  EXPECT_EQ(parse_build_requirement("  >= 1.2  ").value().text, ">= 1.2");
}

TEST(BuildRequirementMatching, FollowsTheComparatorMeanings) {
  struct Case {
    std::string_view requirement;
    std::vector<std::string_view> yes, no;
  } cases[] = {
      {"", {"1", "9.9.9"}, {}},
      {"   ", {"1"}, {}},
      {"||", {"1"}, {}},
      {"1.0 ||", {"7"}, {}},
      {"|| 1.0", {"7"}, {}},
      {"=*", {"3"}, {}},
      {"<=*", {"3"}, {}},
      {"=1.2", {"1.2", "1.2.0", "1.2.7.3"}, {"1.3", "1"}},
      {"=1.2.0", {"1.2"}, {"1.2.1"}},
      {">1.2", {"1.3", "2.0"}, {"1.2.5", "1.2"}},
      {">=1.2", {"1.2", "1.2.0.1", "1.3"}, {"1.1.9"}},
      {"<1.2", {"1.1.99"}, {"1.2.0", "1.2.1", "1.2.0.1"}},
      {"<=1.2", {"1.2.9", "1.1"}, {"1.3"}},
      {"~1.2.3", {"1.2.3", "1.2.3.1", "1.2.10", "1.2.9"}, {"1.2.2", "1.3.0"}},
      {"~1.2.3.*", {"1.2.3.7"}, {"1.2.9"}},
      {"^1.2.3", {"1.2.3", "1.9"}, {"1.2.2", "2.0"}},
      {"^0.2.3", {"0.2.3", "0.2.9"}, {"0.3", "0.2.2"}},
      {"^0.0.3", {"0.0.3", "0.0.3.5"}, {"0.0.4"}},
      {"^0.0", {"0.0.7", "0.0"}, {"0.1"}},
      {"^1", {"1.0", "1.99.3"}, {"2", "0.9"}},
      {"1.0 - 2.0", {"1.0", "2.0.5"}, {"2.1", "0.9"}},
      {"1.0 || 2.0", {"2.0.1"}, {"3"}},
      {">=1.0.120 <1.1 || 1.2.*", {"1.0.130", "1.2.4"}, {"1.1", "1.3"}},
  };
  for (const auto& c : cases) {
    auto r = parse_build_requirement(c.requirement);
    ASSERT_TRUE(r) << c.requirement << ": " << r.error().message;
    for (auto y : c.yes) EXPECT_TRUE(build_requirement_matches(*r, b(y))) << c.requirement << " should admit " << y;
    for (auto n : c.no) EXPECT_FALSE(build_requirement_matches(*r, b(n))) << c.requirement << " should refuse " << n;
  }
}

TEST(GameBuildsValue, ListsAndRanges) {
  auto empty = GameBuilds::from_raw(std::vector<std::string>{}).value();
  EXPECT_EQ(empty.to_string(), "");
  EXPECT_FALSE(builds_match(empty, b("1.0")));
  auto one = GameBuilds::from_raw(std::vector<std::string>{"1.0.120"}).value();
  for (auto y : {"1.0.120", "1.0.120.0", "1.0.120.5"}) EXPECT_TRUE(builds_match(one, b(y))) << y;
  EXPECT_FALSE(builds_match(one, b("1.0.121")));
  EXPECT_EQ(GameBuilds::from_raw(std::vector<std::string>{"1.0", "2.0.1"}).value().to_string(), "1.0 || 2.0.1");
  EXPECT_EQ(GameBuilds::from_raw(std::vector<std::string>{"1.0", "x"}).error().message, "`x` is not a numeric version component");
  auto range = GameBuilds::from_raw(std::string(" >=1.0 ")).value();
  EXPECT_NE(range.range(), nullptr);
  EXPECT_EQ(range.to_string(), ">=1.0");
  EXPECT_TRUE(builds_match(range, b("1.5")));
}

TEST(GameBuildsValue, MadeFromItsRawForm) {
  const auto range = GameBuilds::from_raw(GameBuilds::Raw(std::string(" >=1.0 <2 "))).value();
  EXPECT_EQ(range.to_string(), ">=1.0 <2");
  EXPECT_TRUE(builds_match(range, b("1.9")));
  const auto list = GameBuilds::from_raw(GameBuilds::Raw(std::vector<std::string>{"1.0", "01.002"})).value();
  EXPECT_EQ(list.to_string(), "1.0 || 1.2");
  EXPECT_EQ(GameBuilds::from_raw(GameBuilds::Raw(std::string("1.0 -"))).error().message, "`1.0 -`: incomplete hyphen range");
  EXPECT_EQ(GameBuilds::from_raw(GameBuilds::Raw(std::vector<std::string>{"1.0", ""})).error().message,
            "build version is empty");
}

// The "builds" value read the way a stored manifest reads it: a string is a requirement, an array
// of strings a list of builds; anything else fits neither form.
std::expected<GameBuilds, std::string> builds_of(const json::JsonValue& value) {
  std::expected<GameBuilds, std::string> out = std::unexpected(std::string("not read"));
  auto read = json::read_value(value, [&](json::Reader& r) -> json::Status {
    auto builds = GameBuilds::deserialize(r);
    if (!builds) return std::unexpected(builds.error());
    out = std::move(*builds);
    return {};
  });
  if (!read) return std::unexpected(read.error().message);
  return out;
}

TEST(GameBuildsValue, ReadsTheJsonShapes) {
  EXPECT_NE(builds_of(json::JsonValue(">=1.0")).value().range(), nullptr);
  EXPECT_NE(builds_of(json::JsonValue("1.0")).value().range(), nullptr);
  auto list = builds_of(json::JsonValue(json::array("1.0", "2.0.1"))).value();
  EXPECT_EQ(list.to_string(), "1.0 || 2.0.1");
  EXPECT_EQ(builds_of(json::JsonValue(json::Array{})).value().list()->size(), 0u);
  for (const json::JsonValue& bad : {json::JsonValue(nullptr), json::JsonValue(true), json::JsonValue(3), json::JsonValue(json::Object{}),
                                 json::JsonValue(json::array("1.0", 2))})
    EXPECT_EQ(builds_of(bad).error(), "data did not match any variant of untagged enum Raw");
  EXPECT_EQ(builds_of(json::JsonValue(json::array("1.0", "x"))).error(), "`x` is not a numeric version component");
  EXPECT_EQ(builds_of(json::JsonValue(json::array(""))).error(), "build version is empty");
}

}  // namespace
}  // namespace qv::manifest
