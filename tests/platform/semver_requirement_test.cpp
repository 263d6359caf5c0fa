#include "qv/platform/semver_requirement.hpp"

#include <gtest/gtest.h>

namespace qv::platform {
namespace {

TEST(SemverRequirement, ParsesComparatorLists) {
  struct Case {
    std::string_view text, printed;
  } cases[] = {
      {"*", "*"},           {" x ", "*"},          {"1.2.3", "^1.2.3"},        {"=1.2.3-rc.1+b", "=1.2.3-rc.1"},
      {">= 1.0, < 2", ">=1.0, <2"}, {"~1", "~1"},   {"1.*", "1.*"},             {"1.2.X", "1.2.*"},
      {"<=1.x", "<=1"},     {">=1.0.0 ,<2.0.0", ">=1.0.0, <2.0.0"},
  };
  for (const auto& c : cases) {
    auto r = SemverRequirement::parse(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    EXPECT_EQ(r->to_string(), c.printed) << c.text;
  }
}

TEST(SemverRequirement, RefusesWithMessages) {
  struct Case {
    std::string_view text, message;
  } cases[] = {
      {"", "unexpected end of input while parsing major version number"},
      {"*, 1.0", "wildcard req (*) must be the only comparator in the version req"},
      {"=1.0, x", "wildcard req (x) must be the only comparator in the version req"},
      {"*1", "unexpected character after wildcard in version req"},
      {"1.*.3", "unexpected character after wildcard in version req"},
      {"1.0 2.0", "expected comma after minor version number, found '2'"},
      {"1.2.3-", "empty identifier segment in pre-release identifier"},
      {"01", "invalid leading zero in major version number"},
      {">=a", "unexpected character 'a' while parsing major version number"},
  };
  for (const auto& c : cases) {
    auto r = SemverRequirement::parse(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
}

TEST(SemverRequirement, PreReleaseVersionsNeedAComparatorOnTheSameTriple) {
  auto req = SemverRequirement::parse(">=1.2.0-alpha, <2").value();
  EXPECT_TRUE(req.matches(Version::parse("1.2.0-beta").value()));
  EXPECT_FALSE(req.matches(Version::parse("1.3.0-beta").value()));
  EXPECT_TRUE(req.matches(Version::parse("1.3.0").value()));
  EXPECT_FALSE(SemverRequirement{}.matches(Version::parse("1.0.0-rc.1").value()));
}

}  // namespace
}  // namespace qv::platform
