#include "deploy_fixture.hpp"

#include <gtest/gtest.h>

#include <list>

#include "qv/core/install/install_plan_checks.hpp"
#include "qv/core/deploy/requirement_checks.hpp"
#include "qv/core/install/solver_helpers.hpp"

namespace qv::core::test {
namespace {

using manifest::DependencyId;

manifest::Dependency dep(std::string_view id, std::string_view range = "*", bool optional = false) {
  return manifest::Dependency{*manifest::parse_dependency_id(id), *manifest::parse_version_range(range), optional};
}

// The enabled versions of a profile, held in memory.
struct Enabled {
  std::list<StoredVersion> versions;
  std::vector<StoredVersionFile> no_files;
  manifest::OptionValues no_values;
  std::vector<VersionView> views;

  manifest::Manifest& add(std::string_view reference, std::string_view version = "1.0.0",
                          std::string_view kind = "asset-pack") {
    auto& v = versions.emplace_back();
    v.id = fmt::format("v-{}", versions.size());
    v.mod_ref = ref(reference);
    v.version = *platform::Version::parse(version);
    v.manifest = package_manifest(reference, version, kind);
    views.push_back(VersionView{&v, &no_files, &no_values, nullptr, nullptr});
    return v.manifest;
  }
};

std::vector<std::string> messages(const std::vector<DeployPlanIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) {
    out.push_back(fmt::format("{} {}: {}", i.severity == IssueSeverity::Error ? "error" : "warning",
                              static_cast<int>(i.kind), i.message));
  }
  return out;
}

class RequirementChecksTest : public ::testing::Test {
 protected:
  std::vector<std::string> check(const std::set<TargetRoot>& roots = {}) {
    return messages(solve_requirements(enabled.views, install, definition, roots));
  }
  Enabled enabled;
  StoredInstall install;
  gsd::model::Gsd definition;
};

TEST_F(RequirementChecksTest, DependenciesConflictsAndCycles) {
  struct Case {
    std::string name;
    std::function<void(Enabled&)> build;
    std::vector<std::string> issues;
  };
  const std::vector<Case> cases = {
      {"nothing enabled", [](Enabled&) {}, {}},
      {"a required mod that is not enabled",
       [](Enabled& e) { e.add("alice/aa").dependencies = {dep("bob/bb")}; },
       {"error 16: alice/aa 1.0.0 needs bob/bb, which is not enabled in this profile."}},
      {"a required loader nothing provides",
       [](Enabled& e) { e.add("alice/aa").dependencies = {dep("loader:asi")}; },
       {"error 16: alice/aa 1.0.0 needs loader:asi, which is not enabled in this profile."}},
      {"a second provider in range satisfies the dependency",
       [](Enabled& e) {
         e.add("alice/aa").dependencies = {dep("loader:asi", "^2")};
         e.add("bob/old", "1.0.0").provides = {DependencyId::of_loader("asi")};
         e.add("carol/new", "2.1.0").provides = {DependencyId::of_loader("asi")};
       },
       {}},
      {"no provider in range names the first",
       [](Enabled& e) {
         e.add("alice/aa").dependencies = {dep("loader:asi", "^3")};
         e.add("carol/new", "2.1.0").provides = {DependencyId::of_loader("asi")};
         e.add("bob/old", "1.0.0").provides = {DependencyId::of_loader("asi")};
       },
       {"error 16: alice/aa 1.0.0 needs the loader \"asi\" (version ^3), but bob/old 1.0.0 would be used."}},
      {"an optional dependency out of range, once per requiring mod",
       [](Enabled& e) {
         e.add("alice/aa").dependencies = {dep("bob/bb", "^2", true), dep("bob/bb", "^3", true)};
         e.add("carol/cc").dependencies = {dep("bob/bb", "^2", true), dep("dave/absent", "*", true)};
         e.add("bob/bb", "1.0.0");
       },
       {"error 16: alice/aa 1.0.0 needs bob/bb (version ^2), but bob/bb 1.0.0 would be used.",
        "error 16: carol/cc 1.0.0 needs bob/bb (version ^2), but bob/bb 1.0.0 would be used."}},
      {"conflicts declared both ways are one issue, with and without a reason",
       [](Enabled& e) {
         e.add("bob/bb").conflicts = {manifest::Conflict{DependencyId::of_mod(ref("alice/aa")),
                                                        manifest::any_version_requirement(), std::nullopt}};
         e.add("alice/aa").conflicts = {manifest::Conflict{DependencyId::of_mod(ref("bob/bb")),
                                                          manifest::any_version_requirement(), "both patch x"}};
       },
       {"error 17: alice/aa 1.0.0 can't be used together with bob/bb 1.0.0: both patch x"}},
      {"two mods requiring each other",
       [](Enabled& e) {
         e.add("bob/bb").dependencies = {dep("alice/aa")};
         e.add("alice/aa").dependencies = {dep("bob/bb")};
       },
       {"warning 19: These mods require each other: alice/aa \u2192 bob/bb \u2192 alice/aa. No load order can load "
        "every dependency first; check the order on the Load Order screen."}},
      {"only the last of several mods needs another",
       [](Enabled& e) {
         e.add("alice/aa");
         e.add("bob/bb");
         e.add("carol/cc").dependencies = {dep("dave/dd")};
       },
       {"error 16: carol/cc 1.0.0 needs dave/dd, which is not enabled in this profile."}},
      {"only the last of several mods declares a conflict",
       [](Enabled& e) {
         e.add("alice/aa");
         e.add("bob/bb");
         e.add("carol/cc").conflicts = {manifest::Conflict{DependencyId::of_mod(ref("alice/aa")),
                                                          manifest::any_version_requirement(), std::nullopt}};
       },
       {"error 17: carol/cc 1.0.0 can't be used together with alice/aa 1.0.0."}},
      {"a loader a mod provides itself makes no cycle",
       [](Enabled& e) {
         auto& m = e.add("alice/aa");
         m.provides = {DependencyId::of_loader("asi")};
         m.dependencies = {dep("loader:asi")};
       },
       {}},
  };
  for (const auto& c : cases) {
    enabled = Enabled{};
    c.build(enabled);
    EXPECT_EQ(check(), c.issues) << c.name;
  }
}

TEST_F(RequirementChecksTest, LoadersOfTheGameBuildAndRootsThatNeedALoader) {
  auto& hook = enabled.add("alice/hook", "1.2.0", "loader");
  hook.provides = {DependencyId::of_loader("asi")};
  enabled.add("bob/user").dependencies = {dep("loader:other")};
  definition.roots["scripts"] = gsd::model::GsdRoot{"{gameRoot}/scripts", {}, "shv", {}, {}};
  definition.roots["plugins"] = gsd::model::GsdRoot{"{gameRoot}/plugins", {}, "asi", {}, {}};
  gsd::model::GsdBuild build;
  build.version = {1, 0, 2};
  build.loaders["asi"] = ">=2.0.0";
  definition.builds.push_back(build);

  // Without an identified build the loaders of the build are not checked.
  EXPECT_EQ(check({TargetRoot::Scripts, TargetRoot::Plugins}),
            (std::vector<std::string>{
                "error 15: Files in `scripts` are only loaded by the loader \"shv\". Install and enable it first.",
                "error 16: bob/user 1.0.0 needs loader:other, which is not enabled in this profile."}));

  install.build_version = *manifest::parse_build_version("1.0.2.0");
  EXPECT_EQ(check(), (std::vector<std::string>{
                         "error 14: alice/hook name 1.2.0 doesn't support game build 1.0.2.0; update it to a version in "
                         ">=2.0.0.",
                         "error 14: bob/user needs the loader \"other\", which doesn't support game build 1.0.2.0 yet.",
                         "error 16: bob/user 1.0.0 needs loader:other, which is not enabled in this profile.",
                     }));
}

TEST(SolverHelpers, ProvidersConflictsAndOptionalDependencies) {
  auto package = [](std::string_view reference, std::string_view version) {
    InstalledPackage p;
    p.ref = ref(reference);
    p.version = *platform::Version::parse(version);
    return p;
  };
  InstalledPackage a = package("alice/aa", "1.0.0");
  InstalledPackage b = package("bob/bb", "2.0.0");
  b.provides = {DependencyId::of_loader("asi")};
  b.conflicts = {manifest::Conflict{DependencyId::of_mod(ref("alice/aa")), *manifest::parse_version_range("^1"),
                                    std::nullopt}};
  auto conflict = declared_conflict_between(a, b);
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->declaring.ref, ref("bob/bb"));
  b.conflicts[0].version = *manifest::parse_version_range("^3");
  EXPECT_FALSE(declared_conflict_between(a, b));
  a.conflicts = {manifest::Conflict{DependencyId::of_loader("asi"), manifest::any_version_requirement(), "hooks"}};
  conflict = declared_conflict_between(a, b);
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->declaring.ref, ref("alice/aa"));
  EXPECT_EQ(conflict->reason, "hooks");

  SelectedMods selected{{a.ref, a}, {b.ref, b}};
  const ProviderIndex mods(selected);
  auto search = dependency_provider_search(mods, DependencyId::of_loader("asi"));
  const InstalledPackage* found = next_provider(search);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->ref, ref("bob/bb"));
  EXPECT_EQ(next_provider(search), nullptr);

  InstalledPackage c = package("carol/cc", "1.0.0");
  c.dependencies = {dep("loader:asi", "^1", true), dep("dave/dd", "*", true)};
  auto mismatch = optional_dependency_out_of_range(c, mods);
  ASSERT_TRUE(mismatch);
  EXPECT_EQ(mismatch->provider.ref, ref("bob/bb"));
  EXPECT_FALSE(optional_dependency_out_of_range(c, mods, &a));

  // Only a loader capability is named with the loader's words.
  EXPECT_EQ(describe_loader_dependency(DependencyId::of_loader("asi")), "the loader \"asi\"");
  EXPECT_EQ(describe_loader_dependency(DependencyId::of_launcher("vad")), "launcher:vad");
  EXPECT_EQ(describe_loader_dependency(DependencyId::of_mod(ref("alice/aa"))), "alice/aa");
}

}  // namespace
}  // namespace qv::core::test
