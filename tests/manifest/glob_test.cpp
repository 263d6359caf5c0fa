#include "qv/manifest/install_rules/glob.hpp"

#include <gtest/gtest.h>

namespace qv::manifest {
namespace {

Glob compile(std::string_view pattern) {
  auto g = Glob::compile(pattern);
  EXPECT_TRUE(g) << pattern << ": " << (g ? "" : g.error().to_string());
  return g ? *g : Glob{};
}

TEST(GlobMatching, FollowsThePatternLanguage) {
  struct Case {
    std::string_view pattern;
    std::vector<std::string_view> yes, no;
  } cases[] = {
      {"*.dds", {"car.dds", "CAR.DDS", ".dds"}, {"textures/car.dds", "car.ytd"}},
      {"**/*.dds", {"car.dds", "textures/car.dds", "a/b/car.dds"}, {"car.ytd"}},
      {"textures/**", {"textures/a.dds", "textures/a/b.dds", "textures/"}, {"other/a.dds"}},
      {"x/**/y.txt", {"x/y.txt", "x/a/y.txt", "x/a/b/y.txt"}, {"x/ay.txt", "y.txt"}},
      {"a**b", {"ab", "a/x/b", "axb"}, {"a/x/c"}},
      {"**.dds", {"a/b/c.dds", "c.dds"}, {"c.ytd"}},
      {"**", {"anything", "a/b/c", ""}, {}},
      {"*.{dds,ytd}", {"a.ytd", "A.DDS"}, {"a.ydr"}},
      {"[A-Z]*", {"readme.txt", "Readme.txt"}, {"1.txt"}},
      {"[!.]*", {"readme"}, {".hidden"}},
      {"[^.]*", {"readme"}, {".hidden"}},
      {"?", {"a", "Ä"}, {"/", "ab", ""}},
      {"\\*.txt", {"*.txt"}, {"a.txt"}},
      {"a\\{b", {"a{b"}, {"ab"}},
      {"[\\{]", {"{"}, {"a"}},
      {"[a,b]", {"a", ",", "b"}, {"c"}},
      {"[]]", {"]"}, {"a"}},
      {"[a-]", {"a", "-"}, {"b"}},
      {"STRASSE.txt", {"strasse.txt"}, {"straße.txt"}},
      {"Ärger/*", {"ärger/x", "ÄRGER/Y"}, {"arger/x"}},
      {"[À-Þ]x", {"àx", "ÀX", "þx"}, {"ax"}},
      {"{a,b}/*.dds", {"a/x.dds", "B/y.DDS"}, {"c/x.dds"}},
      {"a*a", {"aa", "aba"}, {"a", "ab"}},
      {"readme.txt", {"README.TXT"}, {"readme.txt2", "xreadme.txt"}},
      {"**/", {"a/", "a/b/"}, {"a"}},
  };
  for (const auto& c : cases) {
    auto g = compile(c.pattern);
    for (auto y : c.yes) EXPECT_TRUE(g.matches(y)) << c.pattern << " should match " << y;
    for (auto n : c.no) EXPECT_FALSE(g.matches(n)) << c.pattern << " should not match " << n;
  }
}

TEST(GlobCompiling, ExpandsBracesInOrder) {
  auto g = compile("{a,b}{c,d}");
  std::vector<std::string> expanded;
  for (const auto& alternative : g.alternatives()) {
    std::string s;
    for (const auto& t : alternative) s += static_cast<char>(t.ch);
    expanded.push_back(s);
  }
  EXPECT_EQ(expanded, (std::vector<std::string>{"ac", "ad", "bc", "bd"}));
  EXPECT_EQ(compile("*.{dds,ytd}").alternatives().size(), 2u);
  EXPECT_EQ(compile("{a,b,c,d,e,f,g,h}{1,2,3,4,5,6,7,8}").alternatives().size(), 64u);
  EXPECT_EQ(compile(std::string(256, 'a')).text().size(), 256u);
}

TEST(GlobCompiling, RefusesWithEveryMessage) {
  using K = GlobError::Kind;
  struct Case {
    std::string pattern;
    K kind;
    std::string_view text;
  } cases[] = {
      {"", K::EmptyPattern, "pattern is empty"},
      {std::string(257, 'a'), K::PatternTooLong, "pattern is longer than 256 characters"},
      {"[a-", K::UnclosedClass, "unclosed character class `[`"},
      {"[", K::UnclosedClass, "unclosed character class `[`"},
      {"[!", K::UnclosedClass, "unclosed character class `[`"},
      {"[a\\", K::DanglingEscape, "dangling escape character at the end of the pattern"},
      {"{[a,b]}", K::UnclosedClass, "unclosed character class `[`"},
      {"{a,b", K::UnclosedGroup, "unclosed alternative group `{`"},
      {"[{]", K::UnclosedGroup, "unclosed alternative group `{`"},
      {"{a,{b,c}}", K::NestedGroup, "nested alternative groups are not supported"},
      {"{a,b,c,d,e}{1,2,3,4,5,6,7,8,9,10,11,12,13}", K::TooManyAlternatives,
       "pattern expands to more than 64 alternatives"},
      {"/a", K::NotRelative, "pattern must be relative, use `/` separators and must not contain `..`"},
      {"a/../b", K::NotRelative, "pattern must be relative, use `/` separators and must not contain `..`"},
      {"..", K::NotRelative, "pattern must be relative, use `/` separators and must not contain `..`"},
      {"[z-a]", K::InvalidRange, "invalid character range in `[\u2026]`"},
      {"abc\\", K::DanglingEscape, "dangling escape character at the end of the pattern"},
  };
  for (const auto& c : cases) {
    auto g = Glob::compile(c.pattern);
    ASSERT_FALSE(g) << c.pattern;
    EXPECT_EQ(g.error().kind, c.kind) << c.pattern;
    EXPECT_EQ(g.error().to_string(), c.text) << c.pattern;
  }
  // Multi-byte characters count once towards the limit.
  EXPECT_TRUE(Glob::compile(std::string(256 / 1, 'a')));
  std::string wide;
  for (int i = 0; i < 256; ++i) wide += "é";
  EXPECT_TRUE(Glob::compile(wide));
  EXPECT_FALSE(Glob::compile(wide + "é"));
}

}  // namespace
}  // namespace qv::manifest
