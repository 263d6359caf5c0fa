#include "qv/platform/semver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace qv::platform {
namespace {

TEST(Semver, ParsesAndPrintsValidVersions) {
  for (std::string_view text : {"0.0.0", "1.2.3", "10.20.30", "1.2.3-alpha", "1.2.3-alpha.1", "1.0.0-0.3.7",
                                "1.0.0-x.7.z.92", "1.0.0-x-y-z.--", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85",
                                "1.0.0+001", "18446744073709551615.0.0", "1.2.3----RC-SNAPSHOT.12.9.1--.12+788"}) {
    auto v = Version::parse(text);
    ASSERT_TRUE(v) << text << ": " << v.error().message();
    EXPECT_EQ(v->to_string(), text);
  }
  auto v = Version::parse("1.2.3-rc.1+build.5").value();
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 2u);
  EXPECT_EQ(v.patch, 3u);
  EXPECT_EQ(v.pre_release, "rc.1");
  EXPECT_EQ(v.build, "build.5");
}

TEST(Semver, RefusesWithExactMessages) {
  struct Case {
    std::string_view text, message;
  } cases[] = {
      {"", "empty string, expected a semver version"},
      {"1", "unexpected end of input while parsing major version number"},
      {"1.2", "unexpected end of input while parsing minor version number"},
      {"1.2.", "unexpected end of input while parsing patch version number"},
      {"a.b.c", "unexpected character 'a' while parsing major version number"},
      {"1.x.3", "unexpected character 'x' while parsing minor version number"},
      {"1.2.3.4", "unexpected character '.' after patch version number"},
      {"1,2.3", "unexpected character ',' after major version number"},
      {"v1.2.3", "unexpected character 'v' while parsing major version number"},
      {" 1.2.3", "unexpected character ' ' while parsing major version number"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.02.3", "invalid leading zero in minor version number"},
      {"1.2.03", "invalid leading zero in patch version number"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"18446744073709551616.0.0", "value of major version number exceeds u64::MAX"},
      {"1.2.3-", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
      {"1.2.3+", "empty identifier segment in build metadata"},
      {"1.2.3+a.", "empty identifier segment in build metadata"},
      {"1.2.3-a_b", "unexpected character '_' after pre-release identifier"},
      {"1.2.3+é", "empty identifier segment in build metadata"},
      {"1.2.3-aé", "unexpected character 'é' after pre-release identifier"},
      {"1.2.3+b_c", "unexpected character '_' after build metadata"},
      {"1.2.3\n", "unexpected character '\\n' after patch version number"},
      {"1.2.3'", "unexpected character '\\'' after patch version number"},
      {std::string_view("1.2.3\0", 6), "unexpected character '\\0' after patch version number"},
      {"1.2.3\x7f", "unexpected character '\\u{7f}' after patch version number"},
  };
  for (const auto& c : cases) {
    auto v = Version::parse(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().message(), c.message) << c.text;
  }
}

TEST(Semver, PrecedenceFollowsTheStandard) {
  // Strictly increasing precedence, from the standard's own example and a few more.
  std::vector<std::string_view> order = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                         "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                                         "1.0.1",        "1.1.0",         "2.0.0",            "10.0.0"};
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    auto a = Version::parse(order[i]).value(), b = Version::parse(order[i + 1]).value();
    EXPECT_TRUE(compare_precedence(a, b) < 0) << order[i] << " < " << order[i + 1];
    EXPECT_TRUE(a < b);
  }
}

TEST(Semver, BuildMetadataIsOnlyTheFinalTieBreak) {
  auto plain = Version::parse("1.0.0").value();
  auto b1 = Version::parse("1.0.0+1").value();
  auto b2 = Version::parse("1.0.0+2").value();
  auto b10 = Version::parse("1.0.0+10").value();
  auto b010 = Version::parse("1.0.0+010").value();
  auto alpha = Version::parse("1.0.0+alpha").value();
  EXPECT_TRUE(compare_precedence(b1, b2) == 0);
  EXPECT_TRUE(compare_precedence(plain, b1) == 0);
  EXPECT_NE(b1, b2);
  std::vector<Version> sorted = {alpha, b010, b10, b2, b1, plain};
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> texts;
  for (const auto& v : sorted) texts.push_back(v.to_string());
  EXPECT_EQ(texts, (std::vector<std::string>{"1.0.0", "1.0.0+1", "1.0.0+2", "1.0.0+10", "1.0.0+010", "1.0.0+alpha"}));
  // Build metadata never outweighs pre-release or numbers.
  EXPECT_TRUE(Version::parse("1.0.0-rc.1+zzz").value() < Version::parse("1.0.0+0").value());
}

}  // namespace
}  // namespace qv::platform
