#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_fixture.hpp"
#include "qv/core/install/install_plan_checks.hpp"
#include "qv/core/install/install_service.hpp"
#include "version_text.hpp"

namespace qv::core {
namespace {

using test::ref;
using test::time_at;

manifest::BuildVersion build(std::string_view text) { return manifest::parse_build_version(text).value(); }
manifest::DependencyId dep_id(std::string_view text) { return manifest::parse_dependency_id(text).value(); }

manifest::Dependency requires_(std::string_view id, bool optional = false) {
  return {dep_id(id), manifest::any_version_requirement(), optional};
}

std::string cycle_warning(std::string_view cycle) {
  return "These mods require each other: " + std::string(cycle) +
         ". They can be installed, but no load order loads every dependency first.";
}

class InstallPlanChecksTest : public test::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_TRUE(repo->save_install(install("i1", true)));
  }

  // Installs a version of the mod with the given manifest requirements and provided ids.
  void installed(std::string_view mod_ref, std::string id, std::string_view text,
                 std::vector<manifest::Dependency> dependencies = {}, std::vector<std::string_view> provides = {},
                 const std::string& install_id = "i1") {
    ASSERT_TRUE(repo->save_mod(mod(install_id, mod_ref)));
    auto v = version(install_id, mod_ref, std::move(id), text);
    v.manifest.dependencies = std::move(dependencies);
    for (auto p : provides) v.manifest.provides.push_back(dep_id(p));
    put(v);
  }

  void active_profile(std::vector<ProfileEntry> entries, const std::string& install_id = "i1") {
    auto p = profile("p-" + install_id, install_id);
    p.is_active = true;
    p.entries = std::move(entries);
    ASSERT_TRUE(repo->save_profile(p));
  }

  std::vector<std::string> warnings(const std::vector<ResolvedItem>& items, const PlanDetails& details,
                                    const std::string& install_id = "i1") {
    auto issues = check_install_plan(*repo, install_id, items, details);
    EXPECT_TRUE(issues) << issues.error().message();
    std::vector<std::string> texts;
    if (!issues) return texts;
    for (const auto& issue : *issues) {
      EXPECT_EQ(issue.severity, IssueSeverity::Warning);
      EXPECT_FALSE(issue.code);
      texts.push_back(issue.message);
    }
    return texts;
  }

  static ResolvedItem item(std::string_view mod_ref, std::string version_id, std::string_view text = "1.0.0") {
    return {ref(mod_ref), std::move(version_id), ver(text), false};
  }

  static RemoteVersionDetail published(std::vector<std::pair<std::string, DependencyRelation>> dependencies) {
    RemoteVersionDetail detail;
    for (auto& [id, relation] : dependencies) detail.dependencies.push_back({id, "*", relation});
    return detail;
  }
};

TEST_F(InstallPlanChecksTest, TwoPlannedModsThatRequireEachOtherGiveOneWarning) {
  active_profile({});
  PlanDetails details;
  details.versions["vb"] = published({{"aa/one", DependencyRelation::Required}});
  details.versions["va"] = published({{"bb/two", DependencyRelation::Required}});
  EXPECT_EQ(warnings({item("bb/two", "vb"), item("aa/one", "va")}, details),
            std::vector<std::string>{cycle_warning("aa/one → bb/two → aa/one")});

  // Optional and incompatible relations, launcher capabilities and texts that are no id add no edge.
  for (auto relation : {DependencyRelation::Optional, DependencyRelation::Incompatible}) {
    details.versions["vb"] = published({{"aa/one", relation}});
    EXPECT_TRUE(warnings({item("bb/two", "vb"), item("aa/one", "va")}, details).empty());
  }
  details.versions["vb"] = published({{"launcher:aa", DependencyRelation::Required},
                                      {"Not An Id", DependencyRelation::Required}});
  EXPECT_TRUE(warnings({item("bb/two", "vb"), item("aa/one", "va")}, details).empty());
  // A planned version without fetched details adds no edges of its own.
  details.versions.erase("vb");
  EXPECT_TRUE(warnings({item("bb/two", "vb"), item("aa/one", "va")}, details).empty());
}

TEST_F(InstallPlanChecksTest, APlannedModReplacesWhatTheProfileHoldsForIt) {
  installed("aa/one", "one-1", "1.0.0", {requires_("bb/two")});
  installed("bb/two", "two-1", "1.0.0", {requires_("aa/one")});
  active_profile({entry("aa/one", "one-1"), entry("bb/two", "two-1")});
  EXPECT_EQ(warnings({}, {}), std::vector<std::string>{cycle_warning("aa/one → bb/two → aa/one")});

  // The plan's aa/one requires nothing: the installed aa/one and its requirement no longer count.
  PlanDetails details;
  details.versions["one-2"] = published({});
  EXPECT_TRUE(warnings({item("aa/one", "one-2", "2.0.0")}, details).empty());
}

TEST_F(InstallPlanChecksTest, DisabledOptionalAndMissingEntriesTakeNoPart) {
  installed("aa/one", "one-1", "1.0.0", {requires_("bb/two")});
  installed("bb/two", "two-1", "1.0.0", {requires_("aa/one", true)});
  installed("cc/three", "three-1", "1.0.0", {requires_("aa/one")});
  installed("dd/gone", "gone-1", "1.0.0", {requires_("aa/one")});
  active_profile({entry("aa/one", "one-1"), entry("bb/two", "two-1"), entry("cc/three", "three-1", false),
                  entry("dd/gone", "gone-1")});
  EXPECT_EQ(warnings({}, {}), std::vector<std::string>{});
  PlanDetails details;
  details.versions["cc-2"] = published({{"aa/one", DependencyRelation::Required}});
  // Planned, cc/three takes part: but aa/one only requires bb/two, so still no cycle.
  EXPECT_TRUE(warnings({item("cc/three", "cc-2")}, details).empty());

  // dd/gone's version is no longer installed (the library refuses to delete a version a profile
  // names, so a repository that no longer finds it stands in).
  test::HidingRepo hiding(*repo, "gone-1");
  const std::vector<RefVersion> enabled{{ref("aa/one"), ver("1.0.0")}, {ref("bb/two"), ver("1.0.0")}};
  EXPECT_EQ(active_profile_enabled_versions(hiding, "i1").value(), enabled);
  auto with_gone = active_profile_enabled_versions(*repo, "i1").value();
  EXPECT_EQ(with_gone.size(), 3u);
  EXPECT_EQ(check_install_plan(hiding, "i1", {}, {}).value(), std::vector<Issue>{});
}

TEST_F(InstallPlanChecksTest, LoaderRequirementsPointAtEveryOtherProvider) {
  // aa/user requires the loader "hook"; which providers it points at shows in the cycles found
  // when a provider requires aa/user back.
  struct Case {
    std::string name;
    std::vector<std::string_view> user_provides;
    bool first_requires_user;
    bool second_requires_user;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases{
      {"back from the first provider", {}, true, false, {cycle_warning("aa/user → bb/hook → aa/user")}},
      {"back from the second provider", {}, false, true, {cycle_warning("aa/user → cc/hook → aa/user")}},
      {"nobody back", {}, false, false, {}},
      {"provided by the mod itself", {"loader:hook"}, true, true, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case in an install of its own (version ids are unique across the library).
    const std::string i = "case" + std::to_string(++n);
    ASSERT_TRUE(repo->save_install(install(i)));
    installed("aa/user", i + "-user", "1.0.0", {requires_("loader:hook")}, c.user_provides, i);
    std::vector<ProfileEntry> entries{entry("aa/user", i + "-user")};
    if (c.user_provides.empty()) {
      std::vector<manifest::Dependency> first, second;
      if (c.first_requires_user) first.push_back(requires_("aa/user"));
      if (c.second_requires_user) second.push_back(requires_("aa/user"));
      installed("bb/hook", i + "-b", "1.0.0", first, {"loader:hook"}, i);
      installed("cc/hook", i + "-c", "1.0.0", second, {"loader:hook", "launcher:xx"}, i);
      entries.push_back(entry("bb/hook", i + "-b"));
      entries.push_back(entry("cc/hook", i + "-c"));
    }
    active_profile(entries, i);
    EXPECT_EQ(warnings({}, {}, i), c.warnings) << c.name;
  }
}

TEST_F(InstallPlanChecksTest, APlannedLoaderRequirementPointsAtInstalledProviders) {
  installed("bb/hook", "b-1", "1.0.0", {requires_("aa/new")}, {"loader:hook"});
  active_profile({entry("bb/hook", "b-1")});
  PlanDetails details;
  details.versions["new-1"] = published({{"loader:hook", DependencyRelation::Required}});
  EXPECT_EQ(warnings({item("aa/new", "new-1")}, details),
            std::vector<std::string>{cycle_warning("aa/new → bb/hook → aa/new")});
}

TEST_F(InstallPlanChecksTest, LookUpErrorsAreReturned) {
  auto no_profile = check_install_plan(*repo, "i1", {}, {});
  ASSERT_FALSE(no_profile);
  EXPECT_EQ(no_profile.error().message(), CoreError::not_found("Active profile of install", "i1").message());
  EXPECT_FALSE(active_profile_enabled_versions(*repo, "i1"));

  installed("aa/one", "one-1", "1.0.0");
  active_profile({entry("aa/one", "one-1")});
  for (int fail_at = 1; fail_at <= 2; ++fail_at) {
    test::FailingRepo failing(*repo, fail_at);
    EXPECT_FALSE(check_install_plan(failing, "i1", {}, {})) << fail_at;
    test::FailingRepo failing_again(*repo, fail_at);
    EXPECT_FALSE(active_profile_enabled_versions(failing_again, "i1")) << fail_at;
  }
}

TEST(SolverItemFromInstalled, LeavesLauncherCapabilitiesOut) {
  StoredVersion v;
  v.mod_ref = ref("aa/one");
  v.version = ver("1.2.3-rc.1");
  v.manifest.dependencies = {requires_("bb/two"), requires_("launcher:vad"), requires_("loader:hook", true)};
  v.manifest.conflicts = {{dep_id("launcher:other"), manifest::any_version_requirement(), "no"},
                          {dep_id("cc/three"), manifest::parse_version_range("<2").value(), std::string("old")}};
  v.manifest.provides = {dep_id("loader:hook"), dep_id("launcher:vad"), dep_id("dd/four")};

  auto package = solver_item_from_installed(v);
  EXPECT_EQ(package.ref, ref("aa/one"));
  EXPECT_EQ(package.version, ver("1.2.3-rc.1"));
  EXPECT_EQ(package.dependencies, (std::vector<manifest::Dependency>{requires_("bb/two"), requires_("loader:hook", true)}));
  ASSERT_EQ(package.conflicts.size(), 1u);
  EXPECT_EQ(package.conflicts[0], v.manifest.conflicts[1]);
  EXPECT_EQ(package.provides, (std::vector<manifest::DependencyId>{dep_id("loader:hook"), dep_id("dd/four")}));
}

TEST(BuildRemoteMeta, WithoutDetailsOnlyTheCodeFlagIsKnown) {
  ResolvedItem planned{ref("aa/one"), "v1", ver("1.0.0"), true};
  auto meta = build_remote_meta(planned, nullptr, nullptr);
  EXPECT_TRUE(meta.amended_builds.empty());
  EXPECT_TRUE(meta.community.empty());
  EXPECT_EQ(meta.has_code, true);
  EXPECT_FALSE(meta.author || meta.thumbnail_url || meta.hero_image_url || meta.description || meta.changelog ||
               meta.published_at || meta.verified_creator || meta.scan_status);
}

TEST(BuildRemoteMeta, TakesTheExactVersionEntryAndListsEachBuildOnce) {
  ResolvedItem planned{ref("aa/one"), "v2", ver("1.1.0+linux"), false};
  RemoteMod mod;
  mod.author = "Alice";
  mod.verified_creator = true;
  mod.thumbnail_url = "https://cdn/thumb.png";
  mod.hero_image_url = "https://cdn/hero.png";
  mod.description = "<p>Cars</p>";
  auto listed = [](platform::Version version, platform::TimePoint published, std::string changelog,
                   std::vector<manifest::BuildVersion> amended) {
    RemoteVersion v;
    v.version = std::move(version);
    v.published_at = published;
    v.changelog = std::move(changelog);
    v.amended_builds = std::move(amended);
    return v;
  };
  mod.versions = {
      listed(ver("1.1.0"), time_at(7), "build metadata differs", {build("9.9")}),
      listed(ver("1.1.0+linux"), time_at(8), "The fix", {build("1.0.2.0"), build("1.0.3")}),
      listed(ver("1.1.0+linux"), time_at(9), "a later duplicate", {}),
  };
  RemoteVersionDetail detail;
  detail.amended_builds = {build("1.0.2"), build("1.0.1")};
  detail.build_votes = {{build("1.0.2"), 7, 1}};
  detail.scan_status = manifest::ScanStatus::Clean;

  auto meta = build_remote_meta(planned, &mod, &detail);
  std::vector<std::string> builds;
  for (const auto& b : meta.amended_builds) builds.push_back(b.to_string());
  EXPECT_EQ(builds, (std::vector<std::string>{"1.0.2", "1.0.1", "1.0.3"}));
  ASSERT_EQ(meta.community.size(), 1u);
  EXPECT_EQ(meta.community[0], (manifest::CommunityReports{build("1.0.2"), 7, 1}));
  EXPECT_EQ(meta.scan_status, manifest::ScanStatus::Clean);
  EXPECT_EQ(meta.changelog, "The fix");
  EXPECT_EQ(meta.published_at, time_at(8));
  EXPECT_EQ(meta.author, "Alice");
  EXPECT_EQ(meta.verified_creator, true);
  EXPECT_EQ(meta.thumbnail_url, "https://cdn/thumb.png");
  EXPECT_EQ(meta.hero_image_url, "https://cdn/hero.png");
  EXPECT_EQ(meta.description, "<p>Cars</p>");
  EXPECT_EQ(meta.has_code, false);

  // Mod details without a matching entry: no changelog, time or listed builds.
  planned.version = ver("3.0.0");
  auto unmatched = build_remote_meta(planned, &mod, nullptr);
  EXPECT_FALSE(unmatched.changelog);
  EXPECT_FALSE(unmatched.published_at);
  EXPECT_TRUE(unmatched.amended_builds.empty());
  EXPECT_EQ(unmatched.author, "Alice");
}

TEST(DiscardInstallPlan, RemovesEveryOccurrenceAndKeepsTheOthersInOrder) {
  InstallService service{CorePorts{}};
  auto fill = [&service] {
    auto lock = service.lock_state();
    InstallServiceState& state = service.state();
    state.plan_ids = {"a", "b", "a", "c"};
    state.plans.clear();
    for (const char* id : {"a", "b", "c"}) state.plans.emplace(id, StoredPlan{id, {}, {}, {}, false});
  };
  auto ids = [&service] {
    auto lock = service.lock_state();
    return service.state().plan_ids;
  };
  auto stored = [&service] {
    auto lock = service.lock_state();
    std::vector<std::string> out;
    for (const auto& [id, plan] : service.state().plans) out.push_back(id + ":" + plan.install_id);
    return out;
  };

  // On its own, and inside a hold of the state lock (as the executor's take does it).
  fill();
  discard_install_plan(service, "a");
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(stored(), (std::vector<std::string>{"b:b", "c:c"}));
  fill();
  {
    auto lock = service.lock_state();
    discard_install_plan(service, "a", lock);
    EXPECT_TRUE(lock.owns_lock());
  }
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(stored(), (std::vector<std::string>{"b:b", "c:c"}));

  discard_install_plan(service, "unknown");
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(stored().size(), 2u);
}

}  // namespace
}  // namespace qv::core
