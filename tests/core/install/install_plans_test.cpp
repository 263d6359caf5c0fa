// Install plans: the planner over a fake web service and a real library, and the plan store.
#include <gtest/gtest.h>

#include "install_fixture.hpp"
#include "qv/core/updates/revocation_store.hpp"

namespace qv::core::test {
namespace {

class InstallPlans : public InstallTest {
 protected:
  CoreResult<InstallPlan> plan(std::string_view reference = "ab/cars") {
    auto service = install_service();
    return service.plan_install("i1", ref(reference), std::nullopt);
  }
};

TEST_F(InstallPlans, ThePlanListsTheResolvedVersionsWithTheirFacts) {
  api->graph.plan = {listed("ab/cars", "1.2.0", "v-cars", 300), listed("ab/lib", "2.0.0", "v-lib", 50)};
  api->graph.plan[0].has_code = true;
  api->graph.plan[0].compat = CompatStatus::NeedsUpdate;
  api->graph.plan[1].reason = InstallReason::Dependency;
  api->graph.conflicts = {{"ab/cars", "cd/other", "both replace the same files"},
                          {"xy/one", "xy/two", "unrelated"}};
  api->versions["v-cars"] = RemoteVersionDetail{{}, {}, {}, manifest::ScanStatus::Clean};
  RemoteMod cars;
  cars.mod_ref = ref("ab/cars");
  cars.verified_creator = true;
  api->mods[ref("ab/cars")] = cars;

  auto service = install_service();
  auto made = service.plan_install("i1", ref("ab/cars"), *platform::Version::parse("1.2.0"));
  ASSERT_TRUE(made) << made.error().message();
  ASSERT_EQ(api->requests.size(), 1u);
  EXPECT_EQ(api->requests[0].requirements.at(0).range.text, "=1.2.0");
  EXPECT_EQ(made->plan_id.size(), 32u);
  EXPECT_EQ(made->root, (PlanRoot{ref("ab/cars"), "1.2.0", "v-cars"}));
  EXPECT_EQ(made->total_bytes, 350u);
  EXPECT_EQ(made->compat, CompatStatus::NeedsUpdate);
  EXPECT_TRUE(made->requires_code_consent);
  EXPECT_EQ(made->conflicts, (std::vector<RefReason>{{"cd/other", "both replace the same files"}, {"xy/one", "unrelated"}}));
  ASSERT_EQ(made->issues.size(), 1u);
  EXPECT_EQ(made->issues[0].message, "Mod ab/cars 1.2.0 was made for an older game build.");
  EXPECT_EQ(made->issues[0].severity, IssueSeverity::Warning);

  ASSERT_EQ(made->items.size(), 2u);
  EXPECT_EQ(made->items[0].name, "Mod ab/cars");
  EXPECT_EQ(made->items[0].size_bytes, 300u);
  EXPECT_TRUE(made->items[0].has_code);
  EXPECT_EQ(made->items[0].compat, CompatStatus::NeedsUpdate);
  EXPECT_EQ(made->items[0].scan_status, manifest::ScanStatus::Clean);
  EXPECT_EQ(made->items[0].verified_creator, true);
  EXPECT_EQ(made->items[1].reason, InstallReason::Dependency);
  EXPECT_FALSE(made->items[1].has_code);
  EXPECT_EQ(made->items[1].compat, CompatStatus::Compatible);
  EXPECT_EQ(made->items[1].scan_status, std::nullopt);
  EXPECT_EQ(made->items[1].verified_creator, std::nullopt);
}

TEST_F(InstallPlans, AnAlreadyInstalledItemIsMarkedAndLeftOutOfSizeAndConsent) {
  add("ab/cars", "v-cars", "1.2.0", [](StoredVersion& v) {
    RemoteMeta meta;
    meta.verified_creator = false;
    meta.scan_status = manifest::ScanStatus::Pending;
    v.remote_meta = meta;
  });
  api->graph.plan = {listed("ab/cars", "1.2.0", "v-cars", 300), listed("ab/lib", "1.0.0", "v-lib", 40)};
  api->graph.plan[0].has_code = true;
  auto made = plan();
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_TRUE(made->items[0].already_installed);
  EXPECT_EQ(made->items[0].scan_status, manifest::ScanStatus::Pending);  // from the stored metadata
  EXPECT_EQ(made->items[0].verified_creator, false);
  EXPECT_FALSE(made->items[1].already_installed);
  EXPECT_EQ(made->total_bytes, 40u);
  EXPECT_FALSE(made->requires_code_consent);
  // Only the mod without stored metadata was asked for (and its failure left the flag unknown).
  EXPECT_EQ(api->mod_calls, 1);
  EXPECT_EQ(made->items[1].verified_creator, std::nullopt);
}

TEST_F(InstallPlans, ChecksAgainstPinsRevocationsAndUnsatisfiableRequirements) {
  add("ab/cars", "v-old", "1.2.0");
  pin("ab/cars", "1.2.0");
  api->graph.plan = {listed("ab/cars", "1.2.0+build.5", "v-cars"), listed("ab/lib", "1.0.0", "v-lib")};
  api->graph.unsatisfiable = {{"cd/gone", ">=2", "no such version"}};
  store_setting("revocations.list",
                R"({"list":{"generatedAt":"2026-01-01T00:00:00Z","items":[)"
                R"({"fileSha256":"","versionId":"v-lib","reason":" first ","severity":"high","createdAt":"2026-01-01T00:00:00Z"},)"
                R"({"fileSha256":"","versionId":"v-lib","reason":"  malware  ","severity":"high","createdAt":"2026-01-01T00:00:00Z"},)"
                R"({"fileSha256":"","versionId":"v-cars","reason":"withdrawn","severity":"high","createdAt":"2026-01-01T00:00:00Z",)"
                R"("withdrawnAt":"2026-01-02T00:00:00Z"}],"keyId":"k"},"etag":null,"checkedAt":"2026-01-01T00:00:00Z"})");
  auto made = plan();
  ASSERT_TRUE(made) << made.error().message();
  std::vector<std::string> texts;
  for (const auto& i : made->issues) texts.push_back(i.message);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "cd/gone (>=2): no such version",
                       "ab/cars is pinned to 1.2.0, but 1.2.0+build.5 is needed. Unpin it to continue.",
                       "Mod ab/lib 1.0.0 was revoked by Quorvel (malware) and can't be installed.",
                   }));
  for (const auto& i : made->issues) EXPECT_EQ(i.severity, IssueSeverity::Error);
}

TEST_F(InstallPlans, FailuresOfThePlanner) {
  auto service = install_service();
  // A missing install comes first, then an empty request.
  auto missing = plan_install_items({}, service, "nope");
  EXPECT_EQ(missing.error().message(), "Game install `nope` was not found.");
  auto empty = plan_install_items({}, service, "i1");
  EXPECT_EQ(empty.error().message(), "Nothing to install.");
  EXPECT_TRUE(api->requests.empty());

  // The first requested mod was not resolved: the texts so far explain why.
  api->graph.unsatisfiable = {{"ab/cars", "*", "no published version"}};
  auto unsatisfied = plan();
  ASSERT_FALSE(unsatisfied);
  EXPECT_EQ(unsatisfied.error(), CoreError::dependency_unsatisfied("ab/cars (*): no published version",
                                                                   {"ab/cars (*): no published version"}));
  api->graph.unsatisfiable.clear();
  api->graph.conflicts = {{"ab/cars", "cd/x", "clash"}};
  EXPECT_EQ(plan().error(), CoreError::dependency_unsatisfied("ab/cars and cd/x can't be used together: clash",
                                                              {"ab/cars and cd/x can't be used together: clash"}));
  api->graph.conflicts.clear();
  EXPECT_EQ(plan().error(), CoreError::not_found("Mod", "ab/cars"));

  api->resolve_failure = CoreError::not_signed_in();
  EXPECT_EQ(plan().error(), CoreError::not_signed_in());
  EXPECT_TRUE(service.state().plans.empty());
}

TEST_F(InstallPlans, ThePlanSendsTheBuildAndTheEnabledVersions) {
  auto i = stored_install();
  i.build_version = manifest::parse_build_version("1.0.2904.0").value();
  ASSERT_TRUE(repo->save_install(i));
  add("ab/on", "v-on", "1.0.0");
  add("ab/off", "v-off", "2.0.0");
  set_entries({entry_of("ab/on", "v-on"), entry_of("ab/off", "v-off", false)});
  api->graph.plan = {listed("ab/cars", "1.0.0", "v-cars")};
  ASSERT_TRUE(plan());
  const auto& request = api->requests.at(0);
  EXPECT_EQ(request.game_build, i.build_version);
  EXPECT_EQ(request.channel, RequestChannel::Release);
  EXPECT_EQ(request.requirements.at(0).range.text, "*");
  EXPECT_EQ(request.installed, (std::vector<RefVersion>{{ref("ab/on"), *platform::Version::parse("1.0.0")}}));
}

TEST_F(InstallPlans, TheStoreKeepsThirtyTwoPlansAndASetPlanIsMarked) {
  api->graph.plan = {listed("ab/cars", "1.0.0", "v-cars")};
  auto service = install_service();
  std::vector<std::string> ids;
  for (int n = 0; n < 33; ++n) ids.push_back(service.plan_install("i1", ref("ab/cars"), std::nullopt).value().plan_id);
  {
    auto lock = service.lock_state();
    EXPECT_EQ(service.state().plan_ids, std::vector<std::string>(ids.begin() + 1, ids.end()));
    EXPECT_FALSE(service.state().plans.contains(ids[0]));
    EXPECT_EQ(service.state().plans.size(), 32u);
  }
  auto copy = service;  // copies share the store
  auto set = copy.plan_install_set("i1", {ModRequirement{ref("ab/cars")}});
  ASSERT_TRUE(set);
  auto lock = service.lock_state();
  EXPECT_TRUE(service.state().plans.at(set->plan_id).set_install);
  EXPECT_FALSE(service.state().plans.at(ids[5]).set_install);
  EXPECT_FALSE(service.state().plans.contains(ids[1]));
}

TEST_F(InstallPlans, MutualRequirementsAreWarnedAbout) {
  api->graph.plan = {listed("ab/cars", "1.0.0", "v-cars"), listed("ab/lib", "1.0.0", "v-lib")};
  api->versions["v-cars"] = RemoteVersionDetail{{{"ab/lib", ">=1", DependencyRelation::Required}}, {}, {}, {}};
  api->versions["v-lib"] = RemoteVersionDetail{{{"ab/cars", ">=1", DependencyRelation::Required}}, {}, {}, {}};
  auto made = plan();
  ASSERT_TRUE(made) << made.error().message();
  ASSERT_EQ(made->issues.size(), 1u);
  EXPECT_TRUE(made->issues[0].message.starts_with("These mods require each other: ")) << made->issues[0].message;
  EXPECT_EQ(made->issues[0].severity, IssueSeverity::Warning);
}

}  // namespace
}  // namespace qv::core::test
