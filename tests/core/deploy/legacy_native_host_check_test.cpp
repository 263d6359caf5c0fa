#include "core_ports_fixture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qv/core/deploy/legacy_native_host_check.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::core {
namespace {

DeployTarget legacy_launcher_target(const std::string& path) {
  return DeployTarget{TargetRoot::Launcher, path, platform::to_lower(path)};
}

class LegacyHostCheckTest : public test::CorePortsTest {
 protected:
  void SetUp() override {
    CorePortsTest::SetUp();
    use_definition(game_root_definition());
    bound = install("i1", true);
    ASSERT_TRUE(repo->save_install(bound));
    LaunchBinding binding;
    binding.definition.id = test::ref("larp-team/vad-iror");
    binding.definition.launch.roots.launcher = "{launcherDir}/modules";
    binding.program = "/opt/vad/VadIror.exe";
    bound.launch = binding;
  }

  // An installed (not necessarily enabled) version whose manifest names files of the launcher folder.
  void installed_with_launcher_conflicts(std::string_view reference, std::vector<std::string> conflicts) {
    ASSERT_TRUE(repo->save_mod(mod("i1", reference)));
    auto v = version("i1", reference, std::string(reference.substr(reference.find('/') + 1)), "1.0.0");
    v.manifest.launcher_conflicts = std::move(conflicts);
    ASSERT_TRUE(repo->save_version(v, {}));
  }

  CoreResult<std::optional<DeployPlanIssue>> check() {
    return check_legacy_native_host(ports(), bound);
  }

  // The issue of a check that must not fail.
  std::optional<DeployPlanIssue> issue() {
    auto r = check();
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return r ? *r : std::nullopt;
  }

  StoredInstall bound;
};

TEST_F(LegacyHostCheckTest, PassesWithoutALaunchBindingOrWithoutALauncherFolder) {
  deploy->existing = {legacy_launcher_target("Quorvel6Bootstrap.dll")};
  bound.launch->definition.provides = {"qv6-native-v1"};
  auto unbound = bound;
  unbound.launch.reset();
  auto r = check_legacy_native_host(ports(), unbound);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, std::nullopt);
  EXPECT_EQ(gsd->asked_game, "");

  bound.launch->definition.launch.roots.launcher.reset();
  EXPECT_EQ(issue(), std::nullopt);
}

TEST_F(LegacyHostCheckTest, AHandPlacedBootstrapBlocksWithTheMessageOfTheLoaderCapability) {
  installed_with_launcher_conflicts("ab/old-loader", {"Quorvel6Bootstrap.dll"});
  deploy->existing = {legacy_launcher_target("Quorvel6Bootstrap.dll")};

  bound.launch->definition.provides = {"qv6-native-v1"};
  auto native = issue();
  ASSERT_TRUE(native.has_value());
  EXPECT_EQ(native->message,
            "Play clean cannot start while the legacy native host/bootstrap at "
            "/opt/vad/modules/Quorvel6Bootstrap.dll (launcher:/Quorvel6Bootstrap.dll) remains outside this "
            "deployment, or would be restored from an original backup. Uninstall it through its original installer "
            "first; Quorvel preserves foreign files. Restore vanilla remains available.");
  EXPECT_EQ(native->kind, IssueCode::NativeMigrationRequired);
  EXPECT_EQ(native->target, FoldedText(TargetRoot::Launcher, "Quorvel6Bootstrap.dll"));
  EXPECT_EQ(deploy->asked_roots.at(TargetRoot::Launcher), std::filesystem::path("/opt/vad/modules"));
  // The two legacy launcher files join the package's entry, sorted and without repeats.
  EXPECT_EQ(deploy->asked_targets,
            (std::vector<DeployTarget>{legacy_launcher_target("gta6-mod-sdk.dll"), legacy_launcher_target("Quorvel6Bootstrap.dll")}));

  bound.launch->definition.provides = {};
  auto plain = issue();
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->kind, IssueCode::LauncherConflict);
  EXPECT_EQ(plain->message,
            "Play clean can't start an unmodded game: `Quorvel6Bootstrap.dll` in /opt/vad/modules is loaded on "
            "every start and was not installed by Quorvel. Remove or move it first.");
}

TEST_F(LegacyHostCheckTest, AFileTheDeploymentReplacedAndKeepsInABackupBlocks) {
  installed_with_launcher_conflicts("ab/hook", {"dinput8.dll"});
  installed_with_launcher_conflicts("cd/late", {"zz.dll"});
  const DeployTarget hook = legacy_launcher_target("dinput8.dll");
  deploy->deployed.files.emplace(hook, DeployedEntry{});
  EXPECT_EQ(issue(), std::nullopt);
  // The deployment holds the file, so only the other one is looked for outside it.
  EXPECT_EQ(deploy->asked_targets, std::vector<DeployTarget>{legacy_launcher_target("zz.dll")});

  deploy->deployed.backups.push_back(BackupEntry{hook, "set-1", 10});
  auto restored = issue();
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(restored->target, FoldedText(TargetRoot::Launcher, "dinput8.dll"));
  EXPECT_EQ(restored->kind, IssueCode::LauncherConflict);
  EXPECT_EQ(restored->message,
            "Play clean can't start an unmodded game: `dinput8.dll` in /opt/vad/modules is loaded on every start and "
            "was not installed by Quorvel. Remove or move it first.");
}

TEST_F(LegacyHostCheckTest, FailuresOfTheDefinitionAndTheDeployEngineEndTheCheck) {
  deploy->deployed_failure = CoreError::internal("journal unreadable");
  EXPECT_EQ(check().error(), *deploy->deployed_failure);
  gsd->failure = CoreError::not_found("game support definition", "gta6 (stable)");
  EXPECT_EQ(check().error(), *gsd->failure);
}

}  // namespace
}  // namespace qv::core
