// Solver failure texts, the refused-manifest summary, requirement texts and option values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/core_types/library/manifest_summary.hpp"
#include "qv/core_types/library/option_value_filter.hpp"
#include "qv/core_types/library/solve_failure.hpp"
#include "qv/core_types/library/version_satisfies.hpp"
#include "../support/ref_parts.hpp"

namespace qv::core_types {
namespace {

using manifest::DependencyId;

using qv::testing::r;
platform::Version v(const char* text) { return *platform::Version::parse(text); }
manifest::VersionRange range(const char* text) { return *manifest::parse_version_range(text); }
SolveModVersion mv(const char* ref, const char* version) { return {r(ref), v(version)}; }

TEST(SolverFailure, MessagesOfEveryVariant) {
  using namespace solve_failure;
  std::vector<SolveModVersion> five{mv("cc/dd", "1.0.0"), mv("cc/dd", "1.1.0"), mv("xx/yy", "2.0.0"), mv("cc/dd", "1.2.0"),
                                    mv("cc/dd", "1.3.0")};
  std::vector<SolveModVersion> seven = five;
  seven.push_back(mv("cc/dd", "1.4.0"));
  seven.push_back(mv("cc/dd", "1.5.0"));
  const SolveRequester user = UserSelection{};
  const SolveRequester ab = mv("aa/bb", "1.0.0");

  struct Case {
    SolveFailure failure;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Unavailable{user, DependencyId::of_loader("scripthook")},
       "Your selection needs the loader \"scripthook\", but no available mod provides it."},
      {Unavailable{ab, DependencyId::of_mod(r("cc/dd"))},
       "aa/bb 1.0.0 needs cc/dd, but it is neither installed nor available on the platform."},
      {Unavailable{ab, DependencyId::of_launcher("vad-iror")},
       "aa/bb 1.0.0 needs launcher:vad-iror, but it is neither installed nor available on the platform."},
      {NoMatchingVersion{ab, DependencyId::of_mod(r("cc/dd")), range("^1.2"), five},
       "aa/bb 1.0.0 needs cc/dd (version ^1.2), but the available versions don't match: "
       "1.0.0, 1.1.0, xx/yy 2.0.0, 1.2.0, 1.3.0."},
      {NoMatchingVersion{ab, DependencyId::of_mod(r("cc/dd")), range("^1.2"), seven},
       "aa/bb 1.0.0 needs cc/dd (version ^1.2), but the available versions don't match: "
       "1.0.0, 1.1.0, xx/yy 2.0.0, 1.2.0, 1.3.0 and 2 more."},
      {NoMatchingVersion{user, DependencyId::of_loader("asi"), range("*"), {mv("cc/dd", "1.0.0")}},
       "Your selection needs the loader \"asi\" (any version), but the available versions don't match: cc/dd 1.0.0."},
      {VersionClash{ab, DependencyId::of_mod(r("cc/dd")), range("^2"), mv("cc/dd", "1.5.0"), {}},
       "aa/bb 1.0.0 needs cc/dd (version ^2), but cc/dd 1.5.0 would be used."},
      {VersionClash{ab, DependencyId::of_mod(r("cc/dd")), range("^2"), mv("cc/dd", "1.5.0"),
                    {{user, range("^2")}, {ab, range("<2")}}},
       "aa/bb 1.0.0 needs cc/dd (version ^2), but cc/dd 1.5.0 would be used because you asked for version ^2 and "
       "aa/bb 1.0.0 needs version <2."},
      {Incompatible{mv("aa/bb", "1.0.0"), mv("cc/dd", "2.0.0"), "both patch the same file"},
       "aa/bb 1.0.0 can't be used together with cc/dd 2.0.0: both patch the same file"},
      {Incompatible{mv("aa/bb", "1.0.0"), mv("cc/dd", "2.0.0"), std::nullopt},
       "aa/bb 1.0.0 can't be used together with cc/dd 2.0.0."},
      {Pinned{user, r("cc/dd"), range(">=2 || *"), v("1.0.0")},
       "Your selection needs cc/dd (any version), but you pinned it to 1.0.0. Unpin it to continue."},
      {TooComplex{}, "The dependency graph is too complex to resolve automatically."},
  };
  for (const auto& c : cases) EXPECT_EQ(format_solver_failure(c.failure), c.text);
}

ValidationIssue issue(IssueSeverity severity, const char* message) { return {"some.code", "/x", message, severity}; }

TEST(ManifestSummary, OneErrorNamesItAndManyCountThem) {
  const std::vector<ValidationIssue> one{issue(IssueSeverity::Warning, "w1"), issue(IssueSeverity::Error, "bad id"),
                                         issue(IssueSeverity::Warning, "w2")};
  auto e = summarize_manifest_issues(one);
  const auto* validation = e.get_if<error_kind::Validation>();
  ASSERT_NE(validation, nullptr);
  EXPECT_EQ(validation->message, "The manifest is invalid: bad id");
  EXPECT_EQ(validation->issues, one);

  auto two = summarize_manifest_issues({issue(IssueSeverity::Error, "first"), issue(IssueSeverity::Error, "second")});
  EXPECT_EQ(two.get_if<error_kind::Validation>()->message, "The manifest has 2 problems. First: first");

  auto none = summarize_manifest_issues({issue(IssueSeverity::Warning, "only a warning")});
  EXPECT_EQ(none.get_if<error_kind::Validation>()->message, "The manifest has 0 problems. First: ");

  manifest::IssueList from_validator{manifest::ManifestIssue::error("field.type", "/name", "name must be a string")};
  auto converted = summarize_manifest_issues(from_validator);
  EXPECT_EQ(converted.get_if<error_kind::Validation>()->issues,
            (std::vector<ValidationIssue>{{"field.type", "/name", "name must be a string", IssueSeverity::Error}}));
}

TEST(VersionSatisfies, RangeThenBuildRequirementThenNothing) {
  struct Case {
    const char* requirement;
    const char* version;
    bool expected;
  };
  const Case cases[] = {
      {"^1.2", "1.3.0", true},
      {"^1.2", "2.0.0", false},
      {">=1.0 <2 || ^3.1", "3.2.0", true},
      // Four components: only the game-build grammar reads these; the version becomes build 1.3.0.
      {">=1.2.0.5", "1.3.0", true},
      {"=1.3.0.0", "1.3.0", true},
      {"=1.3.0.0", "1.3.0-rc.1", true},
      {"<1.3.0.0", "1.3.0-rc.1", false},
      // Components beyond 32 bits are capped.
      {">=4294967295.0.0.0", "4294967296.0.0", true},
      {"not a requirement", "1.0.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(version_satisfies(c.requirement, v(c.version)), c.expected) << c.requirement << " / " << c.version;
  }
}

TEST(OptionValues, KeepOnlyPairsTheDefinitionsAccept) {
  std::vector<manifest::ModOption> options(3);
  options[0].id = "hd";
  options[0].kind = manifest::ModOption::Toggle{};
  options[1].id = "colour";
  options[1].kind = manifest::ModOption::Choice{"red", {{"red", "Red", {}, {}, {}}, {"blue", "Blue", {}, {}, {}}}};
  options[2].id = "extras";
  options[2].kind = manifest::ModOption::Multi{{}, {{"a", "A", {}, {}, {}}, {"b", "B", {}, {}, {}}}};

  EXPECT_TRUE(retain_valid_option_values(options, std::nullopt).empty());

  const manifest::OptionValues stored{
      {"gone", true},                                        // no such option
      {"hd", true},                                          // valid toggle
      {"colour", std::string("green")},                      // not offered
      {"extras", std::vector<std::string>{"a", "zzz"}},      // a list with one unknown choice
  };
  EXPECT_EQ(retain_valid_option_values(options, stored), (manifest::OptionValues{{"hd", true}}));

  const manifest::OptionValues good{{"colour", std::string("blue")},
                                    {"extras", std::vector<std::string>{"b"}},
                                    {"hd", std::string("yes")}};  // wrong kind
  EXPECT_EQ(retain_valid_option_values(options, good),
            (manifest::OptionValues{{"colour", std::string("blue")}, {"extras", std::vector<std::string>{"b"}}}));
}

}  // namespace
}  // namespace qv::core_types
