#include "qv/manifest/versions/version_range.hpp"

#include <gtest/gtest.h>

namespace qv::manifest {
namespace {

using platform::Version;

Version v(std::string_view text) { return Version::parse(text).value(); }

// The requirement that a one-alternative range becomes, as the semantic-version parser read it.
std::string joined(std::string_view alternative) {
  auto range = parse_version_range(alternative);
  if (!range) return "error: " + range.error().message;
  if (range->alternatives.size() != 1) return "alternatives: " + std::to_string(range->alternatives.size());
  return range->alternatives.front().to_string();
}

TEST(VersionRangeGrammar, BuildsComparatorTexts) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"1.2.3", "=1.2.3"},
      {"^1.2.3", "^1.2.3"},
      {">=1.0.0 <2.0.0", ">=1.0.0, <2.0.0"},
      {"~1.4", "~1.4"},
      {"> 1.0", ">1.0"},
      {">= 1.0 < 2.0", ">=1.0, <2.0"},
      {"1.0 - 2.0", ">=1.0, <=2.0"},
      {"*", "*"},
      // One token: its second comparator has no operator and so means "^".
      {"1.0,2.0", "=1.0, ^2.0"},
      {"\u3000>=1\u00A0<2", ">=1, <2"},
  };
  for (const auto& c : cases) EXPECT_EQ(joined(c.in), c.out) << c.in;
}

TEST(VersionRangeGrammar, RefusesWithExactMessages) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {"1.0 -", "`1.0 -`: incomplete hyphen range"},
      {">= 1.0 - 2.0", "`>= 1.0 - 2.0`: operator before a hyphen range"},
      {"- 1.0", "`- 1.0`: misplaced `-`"},
      {"1.0 - 2.0 - 3.0", "`1.0 - 2.0 - 3.0`: misplaced `-`"},
      {"> >=1.0", "`> >=1.0`: two operators in a row"},
      {"> = 1.0", "`> = 1.0`: two operators in a row"},
      {">=", "`>=`: operator without a version"},
      {"1.0 <", "`1.0 <`: operator without a version"},
      {"^1 || 1.0 <", "`^1 || 1.0 <`: operator without a version"},
      {"* 1.0", "`* 1.0` is not a valid semver range: wildcard req (*) must be the only comparator in the version req"},
      {"latest", "`latest` is not a valid semver range: unexpected character 'l' while parsing major version number"},
      {"1.2.3.4", "`1.2.3.4` is not a valid semver range: expected comma after patch version number, found '.'"},
      {" 01 ", "` 01 ` is not a valid semver range: invalid leading zero in major version number"},
      {std::string(257, ' '), "version range is longer than 256 characters"},
  };
  for (const auto& c : cases) {
    auto r = parse_version_range(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(VersionRangeGrammar, ComparatorLimitAndLengthLimit) {
  std::string range;
  for (int i = 0; i < 32; ++i) range += ">=1 ";
  EXPECT_TRUE(parse_version_range(range));
  range += ">=1";
  auto r = parse_version_range(range);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, fmt::format("`{}` is not a valid semver range: excessive number of version comparators", range));
  EXPECT_TRUE(parse_version_range(std::string(256, ' ')));
}

TEST(VersionRangeGrammar, KeepsTheTrimmedText) {
  EXPECT_EQ(parse_version_range("  ^1.2  ").value().text, "^1.2");
  EXPECT_EQ(parse_version_range(">= 1.0   <2").value().text, ">= 1.0   <2");
  EXPECT_EQ(parse_version_range("1.0 ||").value().alternatives.size(), 2u);
}

TEST(VersionRangeMatching, FollowsTheComparatorTable) {
  struct Case {
    std::string_view range, version;
    bool matches;
  } cases[] = {
      {"1.2.3", "1.2.3", true},         {"1.2.3", "1.2.4", false},
      {"1.2.3", "1.2.3+build", true},   {"^1.2.3", "1.9.0", true},
      {"^1.2.3", "2.0.0", false},       {"^1.2.3", "1.2.2", false},
      {"^0.2.3", "0.2.9", true},        {"^0.2.3", "0.3.0", false},
      {"^0.0.3", "0.0.3", true},        {"^0.0.3", "0.0.4", false},
      {"^0", "0.9.9", true},            {"^1.2", "1.1.0", false},
      {"~1.4", "1.4.9", true},          {"~1.4", "1.5.0", false},
      {"~1.2.3", "1.2.9", true},        {"~1.2.3", "1.3.0", false},
      {">1.0", "1.0.5", false},         {">1.0", "1.1.0", true},
      {">=1.0", "1.0.0", true},         {"<1.0", "0.9.9", true},
      {"<1.0", "1.0.0", false},         {"<=1.0", "1.0.9", true},
      {"1.0 - 2.0", "2.0.7", true},     {"1.0 - 2.0", "2.1.0", false},
      {"1.0 - 2", "2.9.9", true},       {"=1.*", "1.7.0", true},
      {"1.x", "1.7.0", true},           {"1.x", "2.0.0", false},
      {"1.0,2.0", "1.0.0", false},      {"1.0,2.0", "2.0.0", false},
      {"*", "5.0.0", true},             {"*", "5.0.0-rc.1", false},
      {"", "0.0.1", true},              {"1.0 ||", "9.0.0", true},
      {"1.0 ||", "9.0.0-a", false},     {"1.x", "1.2.0-beta", false},
      {">=1.0.0", "1.2.0-beta", false}, {">=1.2.0-alpha", "1.2.0-beta", true},
      {">=1.2.0-alpha", "1.3.0-beta", false}, {">=1.0.0-rc.1", "1.0.0-rc.2", true},
      {">=1.0.0-rc.1", "1.0.0", true},  {">=1.0.0-rc.1", "1.1.0-alpha.1", false},
      {"<1.0.0 || >=2.0.0", "2.1.0", true},
  };
  for (const auto& c : cases) {
    auto r = parse_version_range(c.range);
    ASSERT_TRUE(r) << c.range << ": " << r.error().message;
    EXPECT_EQ(requirement_matches(*r, v(c.version)), c.matches) << c.range << " vs " << c.version;
  }
}

TEST(VersionRangeMatching, ExactAndAnyRequirements) {
  auto any = any_version_requirement();
  EXPECT_EQ(any.text, "*");
  EXPECT_TRUE(requirement_matches(any, v("3.1.4")));
  EXPECT_FALSE(requirement_matches(any, v("3.1.4-rc.1")));
  for (std::string_view text : {"1.2.3", "1.2.3-beta.1", "1.2.3+meta", "0.0.0-0+x"}) {
    auto exact = exact_version_requirement(v(text));
    EXPECT_EQ(exact.text, fmt::format("={}", text));
    EXPECT_TRUE(requirement_matches(exact, v(text))) << text;
    EXPECT_FALSE(requirement_matches(exact, v("1.2.4")));
    // The text reads back to the same requirement.
    auto reparsed = parse_version_range(exact.text);
    ASSERT_TRUE(reparsed) << exact.text;
    EXPECT_EQ(reparsed->alternatives, exact.alternatives);
  }
  EXPECT_FALSE(requirement_matches(VersionRange{}, v("1.0.0")));
}

}  // namespace
}  // namespace qv::manifest
