#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core_ports_fixture.hpp"
#include "qv/core/deploy/launcher_folder_checks.hpp"
#include "qv/core/deploy/legacy_native_host_check.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::core {
namespace {

DeployTarget at(TargetRoot root, const std::string& path) { return DeployTarget{root, path, platform::to_lower(path)}; }
DeployTarget launcher_target(const std::string& path) { return at(TargetRoot::Launcher, path); }

PlannedFile package_file(std::string_view reference, const std::string& version_id, const std::string& path) {
  return PlannedFile{PlanPackageOrigin{test::ref(reference), version_id, "/staging/" + version_id, path}, 1, std::nullopt};
}

// One definition with a game root, and a loader whose launcher folder is "<program folder>/modules".
class LauncherFolderTest : public test::CorePortsTest {
 protected:
  void SetUp() override {
    CorePortsTest::SetUp();
    use_definition(game_root_definition());
    bound = bound_install("i1", "/opt/vad/VadIror.exe");
    ASSERT_TRUE(repo->save_install(bound));
    roots[TargetRoot::Game] = gsd::EvaluatedRoot{bound.root, std::nullopt, gsd::RootStrategy::FileOverlay};
    roots[TargetRoot::Launcher] = gsd::EvaluatedRoot{"/opt/vad/modules", std::nullopt, gsd::RootStrategy::FileOverlay};
  }

  StoredInstall bound_install(const std::string& id, const std::string& program) {
    StoredInstall i = install(id);
    LaunchBinding binding;
    binding.definition.id = test::ref("larp-team/vad-iror");
    binding.definition.launch.roots.launcher = "{launcherDir}/modules";
    binding.program = program;
    i.launch = binding;
    return i;
  }

  StoredVersion listing(std::string_view reference, std::string name, std::vector<std::string> conflicts) {
    auto v = version("i1", reference, std::string(reference.substr(reference.find('/') + 1)), "1.0.0");
    v.manifest.name = std::move(name);
    v.manifest.launcher_conflicts = std::move(conflicts);
    return v;
  }

  std::vector<DeployPlanIssue> conflicts(const std::vector<StoredVersion>& enabled) {
    auto r = launcher_conflict_issues(*deploy, bound, roots, deploy->deployed, planned, enabled);
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return r ? *r : std::vector<DeployPlanIssue>{};
  }

  StoredInstall bound;
  gsd::EvaluatedRoots roots;
  std::map<DeployTarget, PlannedFile> planned;
};

TEST_F(LauncherFolderTest, LegacyHostFilesAreReportedByWhereTheyStand) {
  const std::string root_text = bound.root.string();
  bound.launch->definition.provides = {"qv6-native-v1"};
  // The host in the game folder is both planned and present: only the planned finding counts.
  planned.emplace(at(TargetRoot::Game, "gta6-mod-sdk.dll"), package_file("old/sdk", "v-sdk", "gta6-mod-sdk.dll"));
  deploy->deployed.files.emplace(launcher_target("Quorvel6Bootstrap.dll"), DeployedEntry{});
  deploy->existing = {at(TargetRoot::Game, "gta6-mod-sdk.dll"), launcher_target("GTA6-MOD-SDK.dll")};

  auto r = legacy_native_host_issues(*deploy, bound, roots, deploy->deployed, planned);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(r->size(), 3u);
  struct Row {
    FoldedText target;
    std::string starts;
  };
  const std::vector<Row> rows{
      {FoldedText(TargetRoot::Game, "gta6-mod-sdk.dll"), "An enabled package still installs"},
      {FoldedText(TargetRoot::Launcher, "gta6-mod-sdk.dll"), "A legacy native host/bootstrap at"},
      {FoldedText(TargetRoot::Launcher, "Quorvel6Bootstrap.dll"), "Restore vanilla to remove the journal-owned"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ((*r)[i].target, rows[i].target) << i;
    EXPECT_TRUE((*r)[i].message.starts_with(rows[i].starts)) << (*r)[i].message;
    EXPECT_EQ((*r)[i].kind, IssueCode::NativeMigrationRequired);
    EXPECT_EQ((*r)[i].severity, IssueSeverity::Error);
  }
  // All five candidates were looked for, in the folders of their roots.
  EXPECT_EQ(deploy->asked_targets.size(), 5u);
  EXPECT_EQ(deploy->asked_roots.at(TargetRoot::Launcher), std::filesystem::path("/opt/vad/modules"));

  // Without a launcher root only the game folder's three candidates are checked.
  roots.erase(TargetRoot::Launcher);
  r = legacy_native_host_issues(*deploy, bound, roots, deploy->deployed, planned);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->size(), 1u);
  EXPECT_EQ(deploy->asked_targets.size(), 3u);

  deploy->existing_failure = CoreError::internal("scan failed");
  EXPECT_EQ(legacy_native_host_issues(*deploy, bound, roots, deploy->deployed, planned).error(),
            *deploy->existing_failure);
}

TEST_F(LauncherFolderTest, ALibraryOneEnabledPackageDeploysConflictsWithTheOtherThatListsIt) {
  const auto hook = listing("ab/hook", "Hook", {"dinput8.dll"});
  const auto menu = listing("cd/menu", "Menu", {"DINPUT8.dll"});
  planned.emplace(launcher_target("dinput8.dll"), package_file("ab/hook", "hook", "dinput8.dll"));

  const auto issues = conflicts({hook, menu});
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].message,
            "Menu can't be used together with ab/hook@hook:dinput8.dll: both would be loaded from `DINPUT8.dll` in "
            "/opt/vad/modules. Disable one of them.");
  EXPECT_EQ(issues[0].mods, (std::vector<manifest::RefParts>{test::ref("cd/menu"), test::ref("ab/hook")}));
  EXPECT_EQ(issues[0].kind, IssueCode::LauncherConflict);
  // Two packages in one file: the issue is about the mods, not about a file found in the folder.
  EXPECT_FALSE(issues[0].target.has_value());

  // A generated file in its place names only the listing mod.
  planned.clear();
  planned.emplace(launcher_target("dinput8.dll"),
                  PlannedFile{PlanGeneratedOrigin{"native-registry", {}, {}}, 0, std::nullopt});
  const auto generated = conflicts({menu});
  ASSERT_EQ(generated.size(), 1u);
  EXPECT_NE(generated[0].message.find("with generated:native-registry:"), std::string::npos);
  EXPECT_EQ(generated[0].mods, std::vector<manifest::RefParts>{test::ref("cd/menu")});
}

TEST_F(LauncherFolderTest, AForeignOrRestorableFileInTheLauncherFolderBlocksEveryPackageListingIt) {
  const auto hook = listing("ab/hook", "Hook", {"dinput8.dll", "other.dll"});
  const auto menu = listing("cd/menu", "Menu", {"dinput8.dll"});
  deploy->existing = {launcher_target("dinput8.dll")};

  const auto issues = conflicts({hook, menu});
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].message,
            "Hook can't be used while `dinput8.dll` is in /opt/vad/modules: that file was not installed by Quorvel (an "
            "earlier manual install?) and would be loaded as well. Remove or move it, then try again. Quorvel never "
            "deletes files it didn't deploy.");
  EXPECT_EQ(issues[1].mods, std::vector<manifest::RefParts>{test::ref("cd/menu")});
  EXPECT_EQ(deploy->asked_targets, std::vector<DeployTarget>{launcher_target("dinput8.dll")});

  // A file the deployment holds is fine, unless taking it out would bring back a kept original.
  deploy->existing.clear();
  deploy->deployed.files.emplace(launcher_target("dinput8.dll"), DeployedEntry{});
  EXPECT_TRUE(conflicts({menu}).empty());
  deploy->deployed.backups.push_back(BackupEntry{launcher_target("dinput8.dll"), "set-1", 10});
  const auto restored = conflicts({menu});
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0].target, FoldedText(TargetRoot::Launcher, "dinput8.dll"));

  // Without a launcher root nothing is checked.
  roots.erase(TargetRoot::Launcher);
  EXPECT_TRUE(conflicts({hook, menu}).empty());
}

TEST_F(LauncherFolderTest, AnotherInstallWithModsInTheSharedLauncherFolderBlocksUntilPlayedClean) {
  StoredInstall epic = bound_install("i2", "/opt/vad/VadIror.exe");
  epic.store = InstallStore::Epic;
  ASSERT_TRUE(repo->save_install(epic));
  StoredInstall elsewhere = bound_install("i3", "/srv/other/VadIror.exe");
  ASSERT_TRUE(repo->save_install(elsewhere));
  ASSERT_TRUE(repo->save_install(install("i4")));  // no launch binding

  DeployedState with_files;
  with_files.files.emplace(launcher_target("dinput8.dll"), DeployedEntry{});
  deploy->deployed_by_install["i1"] = with_files;
  deploy->deployed_by_install["i3"] = with_files;
  deploy->deployed_by_install["i4"] = with_files;

  roots[TargetRoot::Launcher].path = "/opt/vad/modules/";
  auto r = shared_launcher_root_issues(ports(), "i2", roots);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].message, "/opt/vad/modules/ is loaded for every game its launcher starts, and the game install in " +
                                 bound.root.string() +
                                 " has mods deployed there. Remove them first (Play clean for that install), then "
                                 "deploy here.");
  EXPECT_EQ((*r)[0].kind, IssueCode::LauncherRootShared);

  // After Play clean on the first install its folder is empty and the deploy may go on.
  deploy->deployed_by_install["i1"] = DeployedState{};
  r = shared_launcher_root_issues(ports(), "i2", roots);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());

  // An unreadable deployment of another install is only logged.
  deploy->deployed_by_install["i1"] = with_files;
  deploy->unreadable.insert("i1");
  platform::LogCapture log;
  r = shared_launcher_root_issues(ports(), "i2", roots);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());
  const auto records = log.records();
  auto warning = std::find_if(records.begin(), records.end(), [](const platform::LogRecord& record) {
    return record.message == "could not read the journal of another install";
  });
  ASSERT_NE(warning, records.end());
  EXPECT_EQ(warning->level, platform::LogLevel::warn);
  EXPECT_EQ(warning->target, "qv_core::app::deploy");
  EXPECT_EQ(*warning->field("install"), "i1");
  EXPECT_NE(warning->field("error"), nullptr);
}

// The other install's launcher reached through a link (the launcher folder of one install a link
// to that of the other) is the same folder, and its deployed mods block as well.
TEST_F(LauncherFolderTest, ALauncherFolderReachedThroughALinkIsShared) {
  const std::filesystem::path real = dir.path() / "vad";
  std::filesystem::create_directories(real / "modules");
  std::filesystem::create_directory_symlink(real, dir.path() / "vad-link");
  StoredInstall other = bound_install("i2", (real / "VadIror.exe").string());
  ASSERT_TRUE(repo->save_install(other));
  DeployedState with_files;
  with_files.files.emplace(launcher_target("dinput8.dll"), DeployedEntry{});
  deploy->deployed_by_install["i2"] = with_files;

  roots[TargetRoot::Launcher].path = dir.path() / "vad-link" / "modules";
  auto r = shared_launcher_root_issues(ports(), "i1", roots);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].kind, IssueCode::LauncherRootShared);
}

}  // namespace
}  // namespace qv::core
