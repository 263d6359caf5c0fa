#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "deploy_fixture.hpp"
#include "qv/core/deploy/native_registry_file.hpp"
#include "qv/core/updates/revocation_store.hpp"
#include "qv/platform/log.hpp"
#include "qv/store/store_repo.hpp"
#include "../../support/log_line.hpp"

namespace qv::core::test {
namespace {

using Kind = PlanOpKind;

std::vector<std::pair<Kind, std::string>> ops_of(const DeploymentPlan& plan) {
  std::vector<std::pair<Kind, std::string>> out;
  for (const auto& op : plan.ops) out.emplace_back(op.kind, op.target.path);
  return out;
}

std::vector<std::string> messages_of(const DeploymentPlan& plan) {
  std::vector<std::string> out;
  for (const auto& issue : plan.issues) out.push_back(issue.message);
  return out;
}

class DeployPlannerTest : public DeployTest {
 protected:
  void SetUp() override {
    DeployTest::SetUp();
    add_version("alice/cars", "v-cars", {{"data/cars.rpf", "cars"}, {"data/base.rpf", "modded base"}});
    add_version("bob/roads", "v-roads", "2.4.1", {{"data/roads.rpf", "roads"}}, package_manifest("bob/roads", "2.4.1"));
  }

  DeployedState deploy() {
    auto state = service().deploy_active_profile("i1", nullptr, no_cancel);
    EXPECT_TRUE(state) << state.error().message();
    return state ? *state : DeployedState{};
  }
};

TEST_F(DeployPlannerTest, NothingDeployedAndNothingPlannedGivesNoOperations) {
  auto p = plan();
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_TRUE(p->ops.empty());
  EXPECT_EQ(p->counts, PlanCounts{});
  EXPECT_TRUE(p->issues.empty());
  EXPECT_EQ(p->profile_id, "p1");
}

TEST_F(DeployPlannerTest, APlanRightAfterADeployHasNothingToDoAndWithoutAProfileEverythingGoes) {
  use_entries({entry("alice/cars", "v-cars"), entry("bob/roads", "v-roads")});
  auto first = plan();
  ASSERT_TRUE(first);
  EXPECT_EQ(ops_of(*first), (std::vector<std::pair<Kind, std::string>>{{Kind::Preserve, "Data/base.rpf"},
                                                                       {Kind::Add, "Data/base.rpf"},
                                                                       {Kind::Add, "Data/cars.rpf"},
                                                                       {Kind::Add, "Data/roads.rpf"}}));
  EXPECT_EQ(first->counts.add, 3u);
  EXPECT_EQ(first->counts.preserved, 1u);
  EXPECT_EQ(first->counts.bytes_to_copy, 0u);  // hard links on one volume
  deploy();

  auto again = plan();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->ops.empty());
  EXPECT_EQ(again->counts.unchanged, 3u);

  auto vanilla = plan_deployment(deploy_ports(), game_install, std::nullopt);
  ASSERT_TRUE(vanilla);
  EXPECT_TRUE(vanilla->files().empty());
  EXPECT_TRUE(vanilla->issues.empty());
  EXPECT_EQ(vanilla->profile_id, std::nullopt);
  EXPECT_EQ(ops_of(*vanilla), (std::vector<std::pair<Kind, std::string>>{{Kind::Remove, "Data/base.rpf"},
                                                                         {Kind::Restore, "Data/base.rpf"},
                                                                         {Kind::Remove, "Data/cars.rpf"},
                                                                         {Kind::Remove, "Data/roads.rpf"}}));
  EXPECT_EQ(vanilla->counts.remove, 3u);
  EXPECT_EQ(vanilla->counts.restored, 1u);
}

// A deploy's plan keeps no operations of its own, only the engine's changes: it counts as many
// as the preview lists, whatever the plan does, and finds the same issues.
TEST_F(DeployPlannerTest, ADeployPlanCountsTheChangesThePreviewLists) {
  use_entries({entry("alice/cars", "v-cars"), entry("bob/roads", "v-roads")});
  struct Case {
    const char* name;
    bool with_profile;
    std::size_t changes;
  };
  auto compare = [&](const Case& c) {
    SCOPED_TRACE(c.name);
    const std::optional<StoredProfile> profile = c.with_profile ? std::optional<StoredProfile>(active) : std::nullopt;
    auto shown = plan_deployment(deploy_ports(), game_install, profile);
    auto applied = plan_deployment(deploy_ports(), game_install, profile, PlanOpsKept::Counted);
    ASSERT_TRUE(shown) << shown.error().message();
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(shown->ops.size(), c.changes);
    EXPECT_TRUE(applied->ops.empty());
    EXPECT_EQ(applied->change_count(), c.changes);
    EXPECT_EQ(shown->change_count(), c.changes);
    EXPECT_EQ(applied->counts, shown->counts);
    EXPECT_EQ(messages_of(*applied), messages_of(*shown));
    EXPECT_EQ(applied->preflight.size(), shown->preflight.size());
    ASSERT_TRUE(applied->checked && shown->checked);
    ASSERT_EQ(applied->checked->changes.size(), shown->checked->changes.size());
    for (std::size_t i = 0; i < shown->checked->changes.size(); ++i) {
      EXPECT_EQ(applied->checked->changes[i].kind, shown->checked->changes[i].kind);
      EXPECT_EQ(applied->checked->changes[i].method, shown->checked->changes[i].method);
    }
  };
  compare({"nothing deployed yet", true, 4});
  deploy();
  compare({"right after the deploy", true, 0});
  std::filesystem::remove(in_game("Data/cars.rpf"));
  compare({"a deployed file deleted", true, 1});
  compare({"every mod taken out", false, 4});
  // The deploy of such a plan places the deleted file again; with nothing left to do it runs nothing.
  deploy();
  EXPECT_EQ(read_file(in_game("Data/cars.rpf")), "cars");
  compare({"repaired", true, 0});
  EXPECT_EQ(deploy().files.size(), 3u);
}

// Taking every mod out reads the deployed files too: a file the player replaced stays, and the
// preview counts it as left alone rather than as removed.
TEST_F(DeployPlannerTest, WithoutAProfileAFileThePlayerChangedIsLeftWhereItIs) {
  use_entries({entry("alice/cars", "v-cars"), entry("bob/roads", "v-roads")});
  deploy();
  std::filesystem::remove(in_game("Data/cars.rpf"));
  write_file(in_game("Data/cars.rpf"), "the player's cars");
  auto vanilla = plan_deployment(deploy_ports(), game_install, std::nullopt);
  ASSERT_TRUE(vanilla) << vanilla.error().message();
  EXPECT_EQ(ops_of(*vanilla), (std::vector<std::pair<Kind, std::string>>{{Kind::Remove, "Data/base.rpf"},
                                                                         {Kind::Restore, "Data/base.rpf"},
                                                                         {Kind::Remove, "Data/roads.rpf"}}));
  EXPECT_EQ(vanilla->counts.remove, 2u);
  EXPECT_EQ(vanilla->counts.restored, 1u);
  EXPECT_EQ(vanilla->counts.unchanged, 1u);
  EXPECT_TRUE(vanilla->issues.empty());

  auto undeployed = service().undeploy_all(game_install, nullptr, no_cancel);
  ASSERT_TRUE(undeployed) << undeployed.error().message();
  EXPECT_EQ(read_file(in_game("Data/cars.rpf")), "the player's cars");
  EXPECT_EQ(read_file(in_game("Data/base.rpf")), "original base");
  EXPECT_FALSE(std::filesystem::exists(in_game("Data/roads.rpf")));
}

TEST_F(DeployPlannerTest, DeletedAndMissingFilesAreRepairedOrReported) {
  use_entries({entry("alice/cars", "v-cars"), entry("bob/roads", "v-roads")});
  deploy();
  // The user deletes a deployed file; a staged file of the other mod disappears from staging.
  std::filesystem::remove(in_game("Data/cars.rpf"));
  std::filesystem::remove(staged_at.at("v-roads") / "data/roads.rpf");
  auto p = plan();
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(ops_of(*p), (std::vector<std::pair<Kind, std::string>>{{Kind::Replace, "Data/cars.rpf"}}));
  ASSERT_EQ(p->issues.size(), 1u);
  EXPECT_EQ(p->issues[0].message,
            "The staged files of bob/roads@v-roads:data/roads.rpf are missing or were modified. Reinstall the mod to "
            "repair it.");
  EXPECT_EQ(p->issues[0].kind, IssueCode::VersionMissing);
  EXPECT_EQ(p->issues[0].mods, std::vector<RefParts>{ref("bob/roads")});
}

TEST_F(DeployPlannerTest, RemovingTheWinnerOfAConflictHandsItsTargetToTheNextMod) {
  // Both mods place Data/shared.rpf; the later one in the profile wins and is deployed.
  add_version("carol/lights", "v-lights", {{"data/shared.rpf", "lights"}});
  add_version("dave/signs", "v-signs", {{"data/shared.rpf", "signs"}, {"data/signs.rpf", "signs only"}});
  use_entries({entry("carol/lights", "v-lights"), entry("dave/signs", "v-signs")});
  deploy();
  ASSERT_EQ(read_file(in_game("Data/shared.rpf")), "signs");
  // The winner is uninstalled: its profile entry, its version and its staged files go.
  use_entries({entry("carol/lights", "v-lights")});
  sql("PRAGMA foreign_keys=OFF; DELETE FROM mod_version WHERE id='v-signs'; PRAGMA foreign_keys=ON;");
  std::filesystem::remove_all(staged_at.at("v-signs"));
  auto p = plan();
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_TRUE(p->issues.empty()) << messages_of(*p).front();
  EXPECT_EQ(ops_of(*p), (std::vector<std::pair<Kind, std::string>>{{Kind::Remove, "Data/signs.rpf"},
                                                                   {Kind::Replace, "Data/shared.rpf"}}));
  deploy();
  EXPECT_EQ(read_file(in_game("Data/shared.rpf")), "lights");
  EXPECT_FALSE(std::filesystem::exists(in_game("Data/signs.rpf")));
  auto again = plan();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->ops.empty());
  EXPECT_TRUE(again->issues.empty());
}

TEST_F(DeployPlannerTest, AVersionGoneFromTheLibraryIsOneIssueAndTheRestIsPlanned) {
  add_version("carol/gone", "v-gone", {{"data/gone.rpf", "gone"}});
  use_entries({entry("alice/cars", "v-cars"), entry("carol/gone", "v-gone"), entry("bob/roads", "v-roads", false)});
  sql("PRAGMA foreign_keys=OFF; DELETE FROM mod_version WHERE id='v-gone'; PRAGMA foreign_keys=ON;");
  auto p = plan();
  ASSERT_TRUE(p);
  EXPECT_EQ(messages_of(*p),
            std::vector<std::string>{"The version of carol/gone used by this profile is not installed any more."});
  EXPECT_EQ(p->issues[0].kind, IssueCode::VersionMissing);
  EXPECT_EQ(p->files().size(), 2u);  // the cars' two files; the disabled roads take no part
}

// A version's files are deployed from its folder in the library: a row naming a folder outside the
// staging root (the user's own files, directly or by climbing out, as a foreign or damaged
// library.db could) blocks the deploy with the folder named, and nothing of it reaches the game. A
// folder below the staging root that is a link into the user's files plans as any other and is
// refused by the engine, which names the link.
TEST_F(DeployPlannerTest, AVersionRecordedOutsideTheLibraryFolderBlocksAndIsNotDeployed) {
  const auto secrets = dir.path() / "home/.ssh";
  write_file(secrets / "data/id.rpf", "the user's key");
  std::filesystem::create_directory_symlink(secrets, game_install.staging_root / "staging/v-link");
  const struct {
    std::string id;
    std::filesystem::path folder;
    bool refused_when_planned;
  } cases[] = {
      {"v-home", secrets, true},
      {"v-link", game_install.staging_root / "staging/v-link", false},
      {"v-climb", game_install.staging_root / "staging/../../home/.ssh", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string number = fmt::format("1.{}.0", n++);
    auto v = add_version("carol/keys", c.id, number, {{"data/id.rpf", "the user's key"}},
                         package_manifest("carol/keys", number));
    v.staging_path = c.folder;
    ASSERT_TRUE(repo->save_version(v, repo->list_version_files("i1", c.id).value()));
    use_entries({entry("alice/cars", "v-cars"), entry("carol/keys", c.id)});
    auto p = plan();
    ASSERT_TRUE(p) << p.error().message();
    if (c.refused_when_planned) {
      EXPECT_EQ(messages_of(*p), std::vector<std::string>{fmt::format(
                                     "The files of carol/keys {} are recorded outside the library folder ({}); "
                                     "uninstall the mod and install it again.",
                                     number, c.folder.string())});
      EXPECT_EQ(p->issues[0].kind, IssueCode::PathEscape);
      EXPECT_EQ(p->issues[0].severity, IssueSeverity::Error);
      EXPECT_EQ(p->files().size(), 2u);  // the cars' two files only
      EXPECT_FALSE(service().deploy_active_profile("i1", nullptr, no_cancel));
    } else {
      EXPECT_TRUE(messages_of(*p).empty());
      auto deployed = service().deploy_active_profile("i1", nullptr, no_cancel);
      ASSERT_FALSE(deployed);
      EXPECT_NE(deployed.error().message().find("target " + c.folder.string() + " is outside the game's known roots"),
                std::string::npos)
          << deployed.error().message();
    }
    EXPECT_FALSE(std::filesystem::exists(in_game("Data/id.rpf")));
  }
}

// The issue names the mod as the library shows it, which may differ from the deployed version's
// manifest (the name follows the highest installed version).
TEST_F(DeployPlannerTest, ARevokedVersionBlocksUntilTheRevocationIsWithdrawn) {
  use_entries({entry("alice/cars", "v-cars")});
  auto cars = repo->find_mod("i1", ref("alice/cars")).value().value();
  cars.name = "Cars Deluxe";
  ASSERT_TRUE(repo->save_mod(cars));
  auto store = [&](std::vector<Revocation> items) {
    StoredRevocations stored;
    stored.list.generated_at = "2025-03-07T10:00:00Z";
    stored.list.items = std::move(items);
    ASSERT_TRUE(save_stored_revocations(*repo, stored));
  };
  Revocation high{"", "v-cars", "leaks memory", RevocationSeverity::High, "2025-03-01T00:00:00Z", {}};
  Revocation critical{"", "v-cars", "ships malware", RevocationSeverity::Critical, "2025-03-02T00:00:00Z", {}};
  store({critical, high});
  auto blocked = plan();
  ASSERT_TRUE(blocked);
  EXPECT_EQ(messages_of(*blocked),
            std::vector<std::string>{"Cars Deluxe 1.0.0 was revoked by Quorvel (ships malware) and can't be "
                                     "deployed. Remove it or disable it."});
  auto refused = service().deploy_active_profile("i1", nullptr, no_cancel);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<error_kind::Conflict>());
  EXPECT_EQ(read_file(in_game("Data/base.rpf")), "original base");

  critical.withdrawn_at = "2025-03-03T00:00:00Z";
  high.withdrawn_at = "2025-03-03T00:00:00Z";
  store({critical, high});
  auto passes = plan();
  ASSERT_TRUE(passes);
  EXPECT_TRUE(passes->issues.empty());
}

TEST_F(DeployPlannerTest, LinkMethodsFollowTheVolumesAndThePreference) {
  use_entries({entry("alice/cars", "v-cars")});
  auto methods_for = [&](DeployPreference preference, bool same_volume, bool symlinks) {
    volumes->volumes.clear();
    volumes->volumes[game_install.staging_root.string()] = VolumeInfo{"vol-1", 1, true, true};
    volumes->volumes[game_install.root.string()] = VolumeInfo{same_volume ? "vol-1" : "vol-2", 1, true, symlinks};
    game_install.method_preference = preference;
    return effective_link_methods(*volumes, game_install, {{TargetRoot::Game, game_install.root}}).at(TargetRoot::Game);
  };
  struct Case {
    DeployPreference preference;
    bool same_volume;
    bool symlinks;
    DeployMethod expected;
  };
  const Case cases[] = {
      {DeployPreference::Auto, true, true, DeployMethod::Hardlink},
      {DeployPreference::Copy, true, true, DeployMethod::Copy},
      {DeployPreference::Symlink, true, true, DeployMethod::Symlink},
      {DeployPreference::Symlink, true, false, DeployMethod::Hardlink},
      {DeployPreference::Auto, false, true, DeployMethod::Copy},
      {DeployPreference::Symlink, false, true, DeployMethod::Symlink},
      {DeployPreference::Symlink, false, false, DeployMethod::Copy},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(methods_for(c.preference, c.same_volume, c.symlinks), c.expected)
        << static_cast<int>(c.preference) << c.same_volume << c.symlinks;
  }
  volumes->fail = true;
  EXPECT_EQ(effective_link_methods(*volumes, game_install, {{TargetRoot::Game, game_install.root}}).at(TargetRoot::Game),
            DeployMethod::Copy);
}

TEST_F(DeployPlannerTest, AMissingLauncherCapabilityAsksForAModLoader) {
  manifest::Manifest needs = package_manifest("alice/hook", "1.0.0");
  needs.dependencies.push_back(
      manifest::Dependency{manifest::DependencyId::of_launcher("script-hook"), *manifest::parse_version_range("^2"), false});
  add_version("alice/hook", "v-hook", "1.0.0", {{"data/hook.asi", "hook"}}, needs);
  use_entries({entry("alice/hook", "v-hook")});
  auto p = plan();
  ASSERT_TRUE(p);
  EXPECT_EQ(messages_of(*p), std::vector<std::string>{
                                 "alice/hook name needs a mod loader that provides `launcher:script-hook`. Install one "
                                 "from Browse, then choose it for this game install in Settings \u203a Game installs."});
  EXPECT_EQ(p->issues[0].kind, IssueCode::LaunchMethodRequired);
}

TEST_F(DeployPlannerTest, FilesForAFolderTheBuildDoesNotDefineAreAnIssueNotAFailure) {
  add_version("alice/menu", "v-menu", "1.0.0", {{"data/menu.lua", "menu"}},
              package_manifest("alice/menu", "1.0.0", "script", R"([{"from":"data/","to":"scripts:/"}])"));
  use_entries({entry("alice/menu", "v-menu"), entry("alice/cars", "v-cars")});
  auto p = plan();
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(messages_of(*p), std::vector<std::string>{
                                 "This game build has no `scripts` folder defined, so files for it can't be deployed."});
  EXPECT_EQ(p->counts.preserved, 1u);  // the cars still find the original they replace
}

TEST_F(DeployPlannerTest, ServiceFailuresEndThePlanner) {
  gsd->failure = CoreError::internal("definition not loaded");
  auto p = plan();
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), CoreError::internal("definition not loaded"));
}

}  // namespace
}  // namespace qv::core::test

namespace qv::core::test {
namespace {

class NativeDeployTest : public DeployTest {
 protected:
  void SetUp() override {
    DeployTest::SetUp();
    game_install.launch = LaunchBinding{};
    game_install.launch->definition.id = ref("acme/native-loader");
    game_install.launch->definition.name = "Native loader";
    game_install.launch->definition.provides = {"qv6-native-v1"};
    game_install.exe_hash = sha256_of("game program");
    game_install.build_version = *manifest::parse_build_version("1.0.2");
    ASSERT_TRUE(repo->save_install(game_install));
  }
};

TEST_F(NativeDeployTest, TheRegistryIsGeneratedAndCopiedIntoTheGame) {
  add_version("alice/cars", "v-cars", {{"data/cars.rpf", "cars"}});
  use_entries({entry("alice/cars", "v-cars")});
  auto p = plan();
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_TRUE(p->issues.empty()) << p->issues.front().message;
  const DeployTarget registry = native_registry_target();
  ASSERT_TRUE(p->files().contains(registry));
  EXPECT_TRUE(std::holds_alternative<PlanGeneratedOrigin>(p->files().at(registry).origin));

  auto state = service().deploy_active_profile("i1", nullptr, no_cancel);
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ(state->files.at(registry).method, DeployMethod::Copy);
  const std::string text = read_file(in_game("quorvel/session/native-plugins.json"));
  EXPECT_TRUE(text.starts_with(R"({"schemaVersion":1,"installId":"i1","profileId":"p1",)")) << text;
  EXPECT_TRUE(text.ends_with("\n"));
}

TEST_F(NativeDeployTest, TheNativeStepsRunOnlyWhenTheLoaderProvidesTheNativeCapability) {
  add_version("alice/cars", "v-cars", {{"data/cars.rpf", "cars"}});
  use_entries({entry("alice/cars", "v-cars")});
  // A legacy host in the game folder, outside the deployment.
  write_file(in_game("gta6-mod-sdk.dll"), "old host");
  auto legacy_reported = [](const DeploymentPlan& plan) {
    return std::any_of(plan.issues.begin(), plan.issues.end(), [](const auto& issue) {
      return issue.target && issue.target->text() == "gta6-mod-sdk.dll";
    });
  };
  struct Case {
    std::optional<std::vector<std::string>> provides;  // none: no launch binding
    bool native;
  };
  for (const Case& c : {Case{std::nullopt, false}, Case{std::vector<std::string>{"asi"}, false},
                        Case{std::vector<std::string>{"QV6-native-v1"}, false},
                        Case{std::vector<std::string>{"qv6-native-v1"}, true}}) {
    if (c.provides) {
      if (!game_install.launch) game_install.launch = LaunchBinding{};
      game_install.launch->definition.provides = *c.provides;
    } else {
      game_install.launch.reset();
    }
    ASSERT_TRUE(repo->save_install(game_install));
    auto p = plan();
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->files().contains(native_registry_target()), c.native) << c.native;
    EXPECT_EQ(legacy_reported(*p), c.native) << c.native;
  }
}

TEST_F(NativeDeployTest, APackageAtTheRegistrysPlaceKeepsItAndIsReported) {
  add_version("alice/claim", "v-claim", "1.0.0", {{"session/native-plugins.json", "{}"}},
              package_manifest("alice/claim", "1.0.0", "asset-pack",
                               R"([{"from":"session/","to":"game:/quorvel/session/"}])"));
  use_entries({entry("alice/claim", "v-claim")});
  auto p = plan();
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_EQ(p->issues.size(), 1u);
  // The native checks refuse such a package before the registry's place is looked at.
  EXPECT_EQ(p->issues[0].message, "alice/claim: quorvel/session is owned by the app's deploy journal, not a package");
  EXPECT_EQ(p->issues[0].kind, IssueCode::NativeRegistryInvalid);
  EXPECT_TRUE(std::holds_alternative<PlanPackageOrigin>(p->files().at(native_registry_target()).origin));
}

// Enough enabled versions that the library reads them together, two of them with remote metadata
// that can't be read: the plan is made on a repository that keeps nothing yet, as after a start,
// with the versions read at their step or also ahead, beside the steps before it.
class PlanVersionReadsTest : public DeployPlannerTest {
 protected:
  void SetUp() override {
    DeployPlannerTest::SetUp();
    std::vector<ProfileEntry> entries;
    for (int n = 0; n < 40; ++n) {
      const std::string reference = fmt::format("owner/mod-{:02}", n);
      add_version(reference, version_id(n), {{fmt::format("data/mod-{:02}.rpf", n), "own"}, {"data/shared.rpf", reference}});
      entries.push_back(entry(reference, version_id(n)));
    }
    use_entries(std::move(entries));
    sql("UPDATE mod_version SET remote_meta_json = '{\"hasCode\":\"yes\"}' WHERE id IN ('v07', 'v31')");
  }

  static std::string version_id(int n) { return fmt::format("v{:02}", n); }

  // What a plan answers, or its error.
  static std::string plan_text(const CoreResult<DeploymentPlan>& plan) {
    if (!plan) return "error: " + plan.error().message() + "\n";
    std::string out = fmt::format("add {} replace {} remove {} unchanged {}\n", plan->counts.add,
                                  plan->counts.replace, plan->counts.remove, plan->counts.unchanged);
    for (const auto& [kind, target] : ops_of(*plan)) out += fmt::format("op {} {}\n", static_cast<int>(kind), target);
    for (const auto& message : messages_of(*plan)) out += "issue: " + message + "\n";
    for (const auto& issue : plan->preflight) out += "preflight: " + issue.message + "\n";
    for (const auto& conflict : plan->conflicts) out += fmt::format("conflict: {} won by {}\n", conflict.target.to_string(), conflict.winner.to_string());
    return out;
  }

  static std::string records_text(const platform::LogCapture& capture) {
    std::string out;
    for (const auto& record : capture.records()) {
      out += fmt::format("log {}: {}\n", platform::log_level_name(record.level), ::qv::testing::log_line(record));
    }
    return out;
  }

  // Plans on `repo` with `ports` and then reads the enabled versions once more, as the next call
  // would: what each answers and every record logged, in order.
  std::string plan_then_read(CorePorts ports, VersionReads reads) {
    platform::LogCapture capture;
    std::string out = plan_text(plan_deployment(ports, game_install, active, PlanOpsKept::All, reads));
    out += records_text(capture);
    capture.clear();
    std::vector<std::string> ids;
    for (const auto& e : active.entries) ids.push_back(e.version_id);
    auto next = ports.repo->shared_versions("i1", ids, false);
    out += next ? fmt::format("next read: {} versions\n", next->size()) : "next read: " + next.error().message() + "\n";
    out += records_text(capture);
    return out;
  }

  static std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

// The plan with the versions read ahead is the plan of the read at its step: the same answer,
// and each unreadable row's warning logged once by the plan, in its place among its records, and
// once more by the read after it (every read of such a row logs it). Each state below adds to the
// one before.
TEST_F(PlanVersionReadsTest, ReadAheadThePlanAndItsRecordsAreThoseOfTheReadAtItsStep) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<Case> cases{
      {"nothing deployed", [] {}},
      {"over a deployment with a file the player changed",
       [&] {
         deploy();
         write_file(in_game("Data/mod-03.rpf"), "the player's own");
       }},
      {"an entry switched off",
       [&] {
         active.entries[20].enabled = false;
         ASSERT_TRUE(repo->save_profile(active));
       }},
      {"a version recorded outside the library folder",
       [&] { sql("UPDATE mod_version SET staging_path = '/elsewhere/v12' WHERE id = 'v12'"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    auto with = [&](VersionReads reads) {
      CorePorts ports = ports_with(std::make_shared<store::StoreRepo>(db));
      ports.deploy = engine;
      return plan_then_read(ports, reads);
    };
    const std::string at_step = with(VersionReads::AtTheirStep);
    EXPECT_EQ(with(VersionReads::AlsoAhead), at_step);
    EXPECT_FALSE(at_step.starts_with("error: ")) << at_step;
    const std::string plan_part = at_step.substr(0, at_step.find("next read"));
    EXPECT_EQ(count_of(plan_part, "ignoring unreadable remote metadata version=v07 "), 1U) << at_step;
    EXPECT_EQ(count_of(plan_part, "ignoring unreadable remote metadata version=v31 "), 1U) << at_step;
    const std::string next_part = at_step.substr(plan_part.size());
    EXPECT_EQ(count_of(next_part, "ignoring unreadable remote metadata version=v07 "), 1U) << at_step;
    EXPECT_EQ(count_of(next_part, "ignoring unreadable remote metadata version=v31 "), 1U) << at_step;
    EXPECT_EQ(count_of(at_step, "ignoring unreadable remote metadata"), 4U) << at_step;
  }
  // The last state's plan says what it met.
  CorePorts ports = ports_with(std::make_shared<store::StoreRepo>(db));
  ports.deploy = engine;
  auto last = plan_deployment(ports, game_install, active, PlanOpsKept::All, VersionReads::AlsoAhead);
  ASSERT_TRUE(last) << last.error().message();
  const auto messages = messages_of(*last);
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
    return m.starts_with("The files of owner/mod-12 1.0.0 are recorded outside the library folder");
  })) << plan_text(last);
  EXPECT_FALSE(last->files().contains(DeployTarget{TargetRoot::Game, "Data/mod-20.rpf", "data/mod-20.rpf"}));
}

// A step before the versions' that fails ends the plan with its own error and no record of the
// versions' step: the warnings of the rows read ahead are logged by the next read, once each, as
// when nothing was read ahead.
TEST_F(PlanVersionReadsTest, AnEarlierStepThatFailsLeavesTheWarningsToTheNextRead) {
  struct Case {
    const char* name;
    bool real_engine;  // else the fake deploy port, whose deployed files can't be read
  };
  for (const Case& c : {Case{"deployed.json is not JSON", true}, Case{"the deployed files can't be read", false}}) {
    SCOPED_TRACE(c.name);
    if (c.real_engine) {
      write_file(game_install.staging_root / "journal" / "deployed.json", "{ not json");
    } else {
      CorePortsTest::deploy->deployed_failure = CoreError::internal("the deployment can't be read");
    }
    auto with = [&](VersionReads reads) {
      CorePorts ports = ports_with(std::make_shared<store::StoreRepo>(db));
      if (c.real_engine) ports.deploy = engine;
      return plan_then_read(ports, reads);
    };
    const std::string at_step = with(VersionReads::AtTheirStep);
    EXPECT_EQ(with(VersionReads::AlsoAhead), at_step);
    ASSERT_TRUE(at_step.starts_with("error: ")) << at_step;
    const std::string plan_part = at_step.substr(0, at_step.find("next read"));
    EXPECT_EQ(count_of(plan_part, "ignoring unreadable remote metadata"), 0U) << at_step;
    EXPECT_EQ(count_of(at_step, "ignoring unreadable remote metadata version=v07 "), 1U) << at_step;
    EXPECT_EQ(count_of(at_step, "ignoring unreadable remote metadata version=v31 "), 1U) << at_step;
  }
}

}  // namespace
}  // namespace qv::core::test
