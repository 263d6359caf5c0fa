#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch_fixture.hpp"
#include "qv/core/games/launch_methods.hpp"
#include "qv/core/updates/revocation_store.hpp"
#include "qv/core_types/library/build_version.hpp"

namespace qv::core {
namespace {

class LaunchMethodsTest : public test::LaunchTest {
 protected:
  std::vector<LaunchMethod> listed() {
    auto r = list_launch_methods(ports(), "i1");
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return r ? *r : std::vector<LaunchMethod>{};
  }
};

TEST_F(LaunchMethodsTest, OnlyTheHighestUnrevokedVersionOfEachLauncherPackageIsListedInNameOrder) {
  add_launcher("ab/vad", "v2", "2.0.0");
  add_launcher("ab/vad", "v1", "1.0.0");
  add_launcher("zz/alpha", "a1", "1.0.0", "alpha");
  add_launcher("cd/alpha", "c1", "1.0.0", "Alpha");
  add_launcher("ef/nolaunch", "n1", "1.0.0", "No launch", false);
  add_launcher("gh/revoked", "r1", "1.0.0", "Revoked");
  StoredRevocations stored;
  stored.list.items = {Revocation{"", "r1", "bad", RevocationSeverity::High, "2025-01-01T00:00:00Z", std::nullopt}};
  ASSERT_TRUE(save_stored_revocations(*repo, stored));

  const auto methods = listed();
  std::vector<std::string> ids;
  for (const auto& m : methods) ids.push_back(m.id + "@" + m.version);
  EXPECT_EQ(ids, (std::vector<std::string>{"cd/alpha@1.0.0", "zz/alpha@1.0.0", "ab/vad@2.0.0"}));
  EXPECT_EQ(methods[2].authors, std::vector<std::string>{"author of 2.0.0"});
  EXPECT_TRUE(methods[2].in_library);

  // Once the revocation is withdrawn the package is offered again.
  stored.list.items[0].withdrawn_at = "2025-02-01T00:00:00Z";
  ASSERT_TRUE(save_stored_revocations(*repo, stored));
  EXPECT_EQ(listed().size(), 4u);

  EXPECT_EQ(list_launch_methods(ports(), "nope").error().code(), ErrorCode::NotFound);
}

TEST_F(LaunchMethodsTest, TheBuildAndTheLaunchChecksMakeTheCompatibilityList) {
  manifest::ManifestLaunchMethod method;
  method.name = "Vad Iror";
  method.version = *platform::Version::parse("1.0.0");
  method.builds = manifest::GameBuilds::from_raw(std::string(">=1.2")).value();
  for (auto [label, level] : {std::pair{"dll", manifest::LaunchCheckLevel::Error},
                              std::pair{"asi", manifest::LaunchCheckLevel::Warning},
                              std::pair{"cfg", manifest::LaunchCheckLevel::Error},
                              std::pair{"tail", manifest::LaunchCheckLevel::Error}}) {
    method.launch.checks.push_back(manifest::LaunchCheck{label, std::nullopt, std::nullopt, std::string(label) + " missing", level});
  }
  const std::vector<std::uint8_t> statuses{0, 1, 1};

  const auto unknown = launch_method_checks(method, std::nullopt, statuses);
  EXPECT_EQ(unknown[0], (LaunchCheckResult{LaunchCheckKind::Build, "Game build", LaunchCheckStatus::Unknown,
                                           "The build of this game install is not known."}));
  const auto failed = launch_method_checks(method, manifest::parse_build_version("1.1").value(), statuses);
  EXPECT_EQ(failed[0], (LaunchCheckResult{LaunchCheckKind::Build, "Game build 1.1", LaunchCheckStatus::Failed,
                                          "Vad Iror 1.0.0 doesn't list game build 1.1."}));
  const auto passed = launch_method_checks(method, manifest::parse_build_version("1.3").value(), statuses);
  ASSERT_EQ(passed.size(), 5u);
  EXPECT_EQ(passed[0].status, LaunchCheckStatus::Passed);
  const std::vector<LaunchCheckResult> checks{
      {LaunchCheckKind::Check, "dll", LaunchCheckStatus::Passed, std::nullopt},
      {LaunchCheckKind::Check, "asi", LaunchCheckStatus::Warning, "asi missing"},
      {LaunchCheckKind::Check, "cfg", LaunchCheckStatus::Failed, "cfg missing"},
      {LaunchCheckKind::Check, "tail", LaunchCheckStatus::Unknown, std::nullopt},  // no status byte
  };
  EXPECT_EQ(std::vector<LaunchCheckResult>(passed.begin() + 1, passed.end()), checks);
}

TEST_F(LaunchMethodsTest, OnlyAKnownBuildIsCheckedAgainstAMethod) {
  add_launcher("ab/vad", "v1", "1.0.0");  // covers ">=1.2"
  struct Case {
    BuildStatus status;
    bool known;
  };
  for (const Case& c : {Case{BuildStatus::Known, true}, Case{BuildStatus::Prerelease, true},
                        Case{BuildStatus::Unknown, false}}) {
    SCOPED_TRACE(std::string(build_status_text(c.status)));
    target.build_version = manifest::parse_build_version("1.1").value();
    target.build_status = c.status;
    ASSERT_TRUE(repo->save_install(target));
    const auto methods = listed();
    ASSERT_EQ(methods.size(), 1u);
    ASSERT_FALSE(methods[0].compatibility.empty());
    if (c.known) {
      EXPECT_EQ(methods[0].supports_build, false);
      EXPECT_EQ(methods[0].compatibility[0],
                (LaunchCheckResult{LaunchCheckKind::Build, "Game build 1.1", LaunchCheckStatus::Failed,
                                   "Vad Iror 1.0.0 doesn't list game build 1.1."}));
    } else {
      EXPECT_EQ(methods[0].supports_build, std::nullopt);
      EXPECT_EQ(methods[0].compatibility[0], (LaunchCheckResult{LaunchCheckKind::Build, "Game build", LaunchCheckStatus::Unknown,
                                                                "The build of this game install is not known."}));
    }
  }
}

TEST_F(LaunchMethodsTest, TheBoundDefinitionIsSelectedAndUsesItsProgramWithoutSearching) {
  const auto v1 = add_launcher("ab/vad", "v1", "1.0.0");
  game->programs["ab/vad"] = "/found/VadIror.exe";

  // With an unknown build nothing is said about support.
  auto unbound = listed();
  ASSERT_EQ(unbound.size(), 1u);
  EXPECT_FALSE(unbound[0].selected);
  EXPECT_TRUE(unbound[0].needs_confirmation);
  EXPECT_EQ(unbound[0].supports_build, std::nullopt);
  EXPECT_EQ(unbound[0].compatibility[0].label, "Game build");
  EXPECT_EQ(unbound[0].detected_program, "/found/VadIror.exe");

  target.build_version = manifest::parse_build_version("1.3").value();
  target.build_status = BuildStatus::Known;
  bind(v1, "/bound/VadIror.exe");
  auto bound = listed();
  ASSERT_EQ(bound.size(), 1u);
  EXPECT_TRUE(bound[0].selected);
  EXPECT_FALSE(bound[0].needs_confirmation);
  EXPECT_EQ(bound[0].supports_build, true);
  EXPECT_EQ(bound[0].detected_program, "/bound/VadIror.exe");
  EXPECT_EQ(game->checked_with.back(), "/bound/VadIror.exe");

  // A newer version with a changed definition is offered instead, not selected.
  add_launcher("ab/vad", "v2", "2.0.0");
  auto newer = listed();
  ASSERT_EQ(newer.size(), 1u);
  EXPECT_EQ(newer[0].version, "2.0.0");
  EXPECT_FALSE(newer[0].selected);
}

}  // namespace
}  // namespace qv::core
