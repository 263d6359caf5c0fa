#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "launch_fixture.hpp"
#include "library_service_fixture.hpp"
#include "qv/core/games/launch_setup.hpp"
#include "qv/core/games/launch_setup_change.hpp"
#include "qv/core/updates/revocation_store.hpp"
#include "qv/platform/crypto/sha256.hpp"

namespace qv::core {
namespace {

using game::LaunchIssueCode;

std::vector<LaunchIssueCode> codes(const std::vector<game::LaunchIssue>& issues) {
  std::vector<LaunchIssueCode> out;
  for (const auto& issue : issues) out.push_back(issue.code);
  return out;
}

class LaunchSetupTest : public test::LaunchTest {
 protected:
  LaunchSetup setup() {
    auto r = launch_setup_for_install(ports(), target);
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return r ? *r : LaunchSetup{};
  }

  void build(std::string_view text, BuildStatus status = BuildStatus::Known) {
    target.build_version = manifest::parse_build_version(text).value();
    target.build_status = status;
  }

  StoredInstall stored() { return *repo->get_install("i1").value(); }

  CoreResult<LaunchSetup> change(LaunchSetupChange request) { return change_launch_setup(ports(), "i1", request); }
};

TEST_F(LaunchSetupTest, AnUnboundInstallNeedsAMethodOnlyWhenItsBuildCantStartOnItsOwn) {
  struct Case {
    std::optional<std::string> build;
    bool direct;
  };
  for (const Case& c : {Case{"1.3.0", false}, Case{"1.9", true}, Case{std::nullopt, true}}) {
    target.build_version.reset();
    if (c.build) build(*c.build);
    const LaunchSetup s = setup();
    EXPECT_EQ(s.direct_launch, c.direct) << c.build.value_or("unknown");
    EXPECT_EQ(s.ready, c.direct);
    if (!c.direct) {
      ASSERT_EQ(s.issues.size(), 1u);
      EXPECT_EQ(s.issues[0].code, LaunchIssueCode::MethodRequired);
      EXPECT_EQ(s.issues[0].message,
                "This game build can't be started on its own. Install a mod loader from Browse, then choose it in "
                "Settings › Game installs.");
    } else {
      EXPECT_TRUE(s.issues.empty());
    }
    EXPECT_EQ(s.method, std::nullopt);
  }
  // A definition that can't be had blocks nothing, unless its failure answer says the build needs a
  // launch method; it is asked for the install's build only.
  build("1.3");
  gsd->failure = CoreError::internal("not loaded");
  EXPECT_TRUE(setup().ready);
  for (const std::optional<bool> flag : {std::optional<bool>(false), std::optional<bool>(true)}) {
    gsd->failure_direct_launch = flag;
    const LaunchSetup s = setup();
    EXPECT_EQ(s.direct_launch, *flag);
    EXPECT_EQ(codes(s.issues), *flag ? std::vector<LaunchIssueCode>{} : std::vector{LaunchIssueCode::MethodRequired});
    EXPECT_EQ(gsd->asked_build, (std::vector<std::uint32_t>{1, 3}));
  }
  target.build_version.reset();
  gsd->failure_direct_launch = false;
  EXPECT_TRUE(setup().direct_launch);
}

// A build counts as known only with a version whose status is not "unknown": a version the
// definition doesn't identify neither needs a launch method nor is refused by the bound one.
TEST_F(LaunchSetupTest, OnlyAKnownBuildRaisesTheBuildIssues) {
  struct Case {
    BuildStatus status;
    bool known;
  };
  const auto v1 = add_launcher("ab/vad", "v1", "1.0.0");  // covers ">=1.2"
  for (const Case& c : {Case{BuildStatus::Known, true}, Case{BuildStatus::Prerelease, true},
                        Case{BuildStatus::Unknown, false}}) {
    SCOPED_TRACE(std::string(build_status_text(c.status)));
    // Unbound, on the build that can't start on its own.
    target.launch.reset();
    build("1.3", c.status);
    LaunchSetup s = setup();
    EXPECT_EQ(s.direct_launch, !c.known);
    EXPECT_EQ(codes(s.issues), c.known ? std::vector{LaunchIssueCode::MethodRequired} : std::vector<LaunchIssueCode>{});
    // Bound to a method that doesn't cover the build.
    build("1.1", c.status);
    bind(v1, "/opt/vad/VadIror.exe");
    s = setup();
    EXPECT_EQ(codes(s.issues), c.known ? std::vector{LaunchIssueCode::BuildUnsupported} : std::vector<LaunchIssueCode>{});
  }
}

TEST_F(LaunchSetupTest, ABindingIsCheckedForBuildRevocationProgramAndLaunchChecks) {
  auto v1 = add_launcher("ab/vad", "v1", "1.0.0");
  v1.manifest.launch->checks = {
      manifest::LaunchCheck{"asi", std::nullopt, std::nullopt, "Old plugins found", manifest::LaunchCheckLevel::Warning},
      manifest::LaunchCheck{"dll", std::nullopt, std::nullopt, "The loader DLL is missing", manifest::LaunchCheckLevel::Error}};
  ASSERT_TRUE(repo->save_version(v1, {}));
  build("1.1");
  bind(v1, std::nullopt);
  game->statuses = {1, 0};
  game->launch_issues_given = {game::LaunchIssue{"from the game", LaunchIssueCode::GameExeMissing}};

  LaunchSetup s = setup();
  EXPECT_EQ(codes(s.issues), (std::vector{LaunchIssueCode::BuildUnsupported, LaunchIssueCode::ProgramMissing,
                                          LaunchIssueCode::GameExeMissing}));
  EXPECT_EQ(s.issues[0].message,
            "Vad Iror 1.0.0 doesn't list game build 1.1. Choose another mod loader or update this one in Settings › "
            "Game installs.");
  EXPECT_EQ(s.issues[1].message,
            "Quorvel doesn't know where Vad Iror is installed. Locate VadIror.exe or VadIror64.exe in Settings › Game "
            "installs.");
  EXPECT_FALSE(s.ready);
  ASSERT_TRUE(s.method.has_value());
  EXPECT_TRUE(s.method->selected);

  // The same failed check without the warning mark blocks; a revoked bound version does too.
  game->statuses = {0, 1};
  game->launch_issues_given.clear();
  build("1.2");
  bind(v1, "/opt/vad/VadIror.exe");
  StoredRevocations revoked;
  revoked.list.items = {Revocation{"", "v1", "bad", RevocationSeverity::High, "2025-01-01T00:00:00Z", std::nullopt}};
  ASSERT_TRUE(save_stored_revocations(*repo, revoked));
  s = setup();
  EXPECT_EQ(codes(s.issues), (std::vector{LaunchIssueCode::Revoked, LaunchIssueCode::CheckFailed}));
  EXPECT_EQ(s.issues[1].message, "Vad Iror: The loader DLL is missing");
  EXPECT_EQ(s.program, "/opt/vad/VadIror.exe");
  EXPECT_EQ(s.launcher_root, "/opt/vad/modules");
}

TEST_F(LaunchSetupTest, ANewerLibraryVersionWithAnotherDefinitionIsOfferedAsUpdate) {
  const auto v2 = add_launcher("ab/vad", "v2", "2.0.0");
  bind(v2, "/opt/vad/VadIror.exe");
  EXPECT_EQ(setup().update, std::nullopt);

  add_launcher("ab/vad", "v1", "1.0.0");  // older: no update
  EXPECT_EQ(setup().update, std::nullopt);

  add_launcher("ab/vad", "v3", "3.0.0");
  const LaunchSetup s = setup();
  ASSERT_TRUE(s.update.has_value());
  EXPECT_EQ(s.update->version, "3.0.0");
  EXPECT_FALSE(s.update->selected);
  EXPECT_EQ(s.method->version, "2.0.0");
}

TEST_F(LaunchSetupTest, AModdedStartNeedsTheVerifiedUnchangedBootstrap) {
  auto v1 = add_launcher("ab/vad", "v1", "1.0.0");
  v1.manifest.launch->bootstrap =
      manifest::LaunchBootstrap{manifest::parse_install_target("game:/quorvel/loader-support/Boot.exe").value(), {}};
  bind(v1, "/opt/vad/VadIror.exe");
  const DeployTarget boot{TargetRoot::Game, "quorvel/loader-support/Boot.exe", "quorvel/loader-support/boot.exe"};
  DeployedState deployment;
  deployment.install_id = "i1";

  const std::string not_verified =
      "The launch bootstrap at game:/quorvel/loader-support/Boot.exe is not a verified package file in this "
      "deployment. Enable or reinstall its support dependency, then press Play again.";
  auto r = verify_launch_bootstrap(ports(), target, false, deployment);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), CoreError::conflict(not_verified));
  // A clean start never looks at it.
  EXPECT_TRUE(verify_launch_bootstrap(ports(), target, true, deployment).has_value());

  DeployedEntry entry;
  entry.origin = DeployedPackageOrigin{test::ref("ab/support"), "s1", "/staging/s1", "quorvel/loader-support/Boot.exe"};
  entry.sha256 = platform::sha256("MZ");
  deployment.files.emplace(boot, entry);
  std::filesystem::create_directories(target.root / "quorvel/loader-support");
  std::ofstream(target.root / "quorvel/loader-support/Boot.exe") << "MZ";
  EXPECT_TRUE(verify_launch_bootstrap(ports(), target, false, deployment).has_value());

  deploy->drifted = {DriftFinding{boot, std::nullopt, std::nullopt, DriftKind::TargetModified}};
  r = verify_launch_bootstrap(ports(), target, false, deployment);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), CoreError::conflict("The launch bootstrap at game:/quorvel/loader-support/Boot.exe is missing or "
                                           "changed since deployment. Reinstall its support dependency, then press "
                                           "Play again."));

  // The deployment of another install proves nothing.
  deploy->drifted.clear();
  deployment.install_id = "i2";
  EXPECT_EQ(verify_launch_bootstrap(ports(), target, false, deployment).error(), CoreError::conflict(not_verified));
}

TEST_F(LaunchSetupTest, ChangesAreRefusedWithTheirReasonAndStoreNothing) {
  add_launcher("ab/vad", "v1", "1.0.0");
  add_launcher("gh/revoked", "r1", "1.0.0", "Revoked");
  StoredRevocations revoked;
  revoked.list.items = {Revocation{"", "r1", "bad", RevocationSeverity::High, "2025-01-01T00:00:00Z", std::nullopt}};
  ASSERT_TRUE(save_stored_revocations(*repo, revoked));
  const StoredInstall before = stored();

  struct Case {
    const char* name;
    LaunchSetupChange request;
    CoreError error;
  };
  const std::vector<Case> cases{
      {"program without a binding", {std::nullopt, std::optional<std::string>("/x"), std::nullopt, true},
       CoreError::validation("Choose a mod loader before setting its program or options.")},
      {"options with the binding removed",
       {std::optional<manifest::RefParts>(), std::nullopt, manifest::OptionValues{}, true},
       CoreError::validation("Choose a mod loader before setting its program or options.")},
      {"not in the library", {test::ref("zz/none"), std::nullopt, std::nullopt, true},
       CoreError::not_found("Mod loader", "zz/none")},
      {"revoked", {test::ref("gh/revoked"), std::nullopt, std::nullopt, true},
       CoreError::not_found("Mod loader", "gh/revoked")},
      {"unknown option", {test::ref("ab/vad"), std::nullopt, manifest::OptionValues{{"fast", true}}, true},
       CoreError::validation("This mod loader has no option `fast`.")},
      {"unconfirmed", {test::ref("ab/vad"), std::nullopt, std::nullopt, false},
       CoreError::permission_denied("Vad Iror 1.0.0 was not confirmed. A mod loader starts a program on this "
                                    "computer with arguments its author chose, so Quorvel shows you the definition "
                                    "and asks first.")},
      // The game layer's refusal of the program comes back as it gave it.
      {"missing program file", {test::ref("ab/vad"), std::optional<std::string>("/no/such/VadIror.exe"), std::nullopt, true},
       CoreError::validation("/no/such/VadIror.exe doesn't exist.")},
  };
  game->program_refusals.emplace("/no/such/VadIror.exe", CoreError::validation("/no/such/VadIror.exe doesn't exist."));
  for (const Case& c : cases) {
    auto r = change(c.request);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name << ": " << r.error().message();
    EXPECT_EQ(stored(), before) << c.name;
  }

  // While the game runs even a valid change is refused first.
  game->running.insert("i1");
  auto running = change({test::ref("ab/vad"), std::nullopt, std::nullopt, true});
  EXPECT_EQ(running.error().code(), ErrorCode::GameRunning);
  EXPECT_EQ(stored(), before);
}

TEST_F(LaunchSetupTest, OnlyAKnownBuildRefusesAMethodThatDoesntCoverIt) {
  add_launcher("ab/vad", "v1", "1.0.0");  // covers ">=1.2"
  game->programs["ab/vad"] = "/found/VadIror.exe";
  struct Case {
    BuildStatus status;
    bool refused;
  };
  for (const Case& c : {Case{BuildStatus::Known, true}, Case{BuildStatus::Prerelease, true},
                        Case{BuildStatus::Unknown, false}}) {
    SCOPED_TRACE(std::string(build_status_text(c.status)));
    target.launch.reset();
    build("1.1", c.status);
    ASSERT_TRUE(repo->save_install(target));
    auto r = change({test::ref("ab/vad"), std::nullopt, std::nullopt, true});
    if (c.refused) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), CoreError::validation("Vad Iror 1.0.0 doesn't list game build 1.1, so it can't be used for "
                                                 "this game install."));
      EXPECT_FALSE(stored().launch.has_value());
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      ASSERT_TRUE(stored().launch.has_value());
    }
  }
}

TEST_F(LaunchSetupTest, AConfirmedMethodIsBoundWithItsFoundProgramAndCanBeRefined) {
  auto v1 = add_launcher("ab/vad", "v1", "1.0.0");
  manifest::ModOption windowed{"windowed", "Windowed", std::nullopt, manifest::ModOption::Toggle{false, {}}};
  v1.manifest.options = {windowed};
  ASSERT_TRUE(repo->save_version(v1, {}));
  const auto program = dir.path() / "VadIror.exe";
  std::ofstream(program) << "MZ";
  game->programs["ab/vad"] = "/found/VadIror.exe";

  auto r = change({test::ref("ab/vad"), std::nullopt, std::nullopt, true});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_TRUE(r->method->selected);
  ASSERT_TRUE(stored().launch.has_value());
  EXPECT_EQ(stored().launch->program, "/found/VadIror.exe");
  EXPECT_EQ(stored().launch->options, (manifest::OptionValues{{"windowed", false}}));

  // The same definition needs no new confirmation for its program and options.
  r = change({std::nullopt, program.string(), manifest::OptionValues{{"windowed", true}}, false});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(stored().launch->program, program.string());
  EXPECT_EQ(stored().launch->options, (manifest::OptionValues{{"windowed", true}}));

  auto bad = change({std::nullopt, std::nullopt, manifest::OptionValues{{"windowed", std::string("yes")}}, false});
  EXPECT_EQ(bad.error(), CoreError::validation("That is not a valid value for the option \"Windowed\"."));
}

TEST_F(LaunchSetupTest, ChoosingTheBoundMethodAgainMovesToItsNewerDefinitionKeepingWhatItStillAccepts) {
  auto v1 = add_launcher("ab/vad", "v1", "1.0.0");
  v1.manifest.options = {test::toggle_option("windowed"), test::choice_option("mode", {"fast", "safe"})};
  ASSERT_TRUE(repo->save_version(v1, {}));
  auto v2 = add_launcher("ab/vad", "v2", "2.0.0");
  v2.manifest.options = {test::toggle_option("windowed"), test::choice_option("mode", {"fast", "turbo"}),
                         test::toggle_option("hud")};
  ASSERT_TRUE(repo->save_version(v2, {}));
  // Found by a search; the bound package's own program is never searched for again.
  game->programs["ab/vad"] = "/found/VadIror.exe";

  struct Case {
    const char* name;
    bool program_accepted;
    std::optional<std::string> program_after;
  };
  const std::vector<Case> cases{
      {"program still accepted", true, "/opt/vad/VadIror.exe"},
      {"program refused by the new definition", false, std::nullopt},
  };
  for (const Case& c : cases) {
    game->program_refusals.clear();
    if (!c.program_accepted) {
      game->program_refusals.emplace("/opt/vad/VadIror.exe", CoreError::validation("not this program"));
    }
    bind(v1, "/opt/vad/VadIror.exe");
    target.launch->options = {{"windowed", true}, {"mode", std::string("safe")}};
    ASSERT_TRUE(repo->save_install(target));
    const StoredInstall before = stored();

    // The newer definition differs from the bound one: it must be confirmed first.
    auto unconfirmed = change({test::ref("ab/vad"), std::nullopt, std::nullopt, false});
    ASSERT_FALSE(unconfirmed.has_value()) << c.name;
    EXPECT_EQ(unconfirmed.error(),
              CoreError::permission_denied("Vad Iror 2.0.0 was not confirmed. A mod loader starts a program on this "
                                           "computer with arguments its author chose, so Quorvel shows you the "
                                           "definition and asks first."))
        << c.name;
    EXPECT_EQ(stored(), before) << c.name;

    auto confirmed = change({test::ref("ab/vad"), std::nullopt, std::nullopt, true});
    ASSERT_TRUE(confirmed.has_value()) << c.name << ": " << confirmed.error().message();
    ASSERT_TRUE(stored().launch.has_value()) << c.name;
    EXPECT_EQ(stored().launch->definition.version.to_string(), "2.0.0") << c.name;
    EXPECT_EQ(stored().launch->program, c.program_after) << c.name;
    // The value the new options still accept stays; a dropped choice and a new option take their defaults.
    EXPECT_EQ(stored().launch->options,
              (manifest::OptionValues{{"windowed", true}, {"mode", std::string("fast")}, {"hud", false}}))
        << c.name;
    EXPECT_TRUE(confirmed->method->selected) << c.name;
  }
}

TEST_F(LaunchSetupTest, MovingTheModuleFolderWaitsUntilItsModsAreTakenOut) {
  const auto v1 = add_launcher("ab/vad", "v1", "1.0.0");
  add_launcher("cd/other", "o1", "1.0.0", "Other", true, "plugins");
  bind(v1, "/opt/vad/VadIror.exe");
  game->programs["cd/other"] = "/opt/vad/Other.exe";
  deploy->deployed.files.emplace(DeployTarget{TargetRoot::Launcher, "hook.dll", "hook.dll"}, DeployedEntry{});

  auto r = change({test::ref("cd/other"), std::nullopt, std::nullopt, true});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), CoreError::conflict("Mods are deployed into the module folder of Vad Iror (/opt/vad/modules). "
                                           "Remove them from the game first (Play clean or Restore vanilla), then "
                                           "change the mod loader."));
  EXPECT_EQ(stored().launch->definition.id, test::ref("ab/vad"));

  deploy->deployed.files.clear();
  r = change({test::ref("cd/other"), std::nullopt, std::nullopt, true});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(stored().launch->definition.id, test::ref("cd/other"));
  EXPECT_EQ(r->launcher_root, "/opt/vad/plugins");
}

TEST_F(LaunchSetupTest, AnOptionChangeResolvesEveryOptionAndTheProgramIsComparedAsAPath) {
  auto v1 = add_launcher("ab/vad", "v1", "1.0.0");
  v1.manifest.options = {test::toggle_option("windowed"), test::choice_option("mode", {"fast", "safe"})};
  ASSERT_TRUE(repo->save_version(v1, {}));
  bind(v1, "/opt/vad/VadIror.exe");  // stored without any option value

  // One option changed: the binding then holds one value for every option, the others' defaults.
  auto r = change({std::nullopt, std::nullopt, manifest::OptionValues{{"windowed", true}}, false});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(stored().launch->options,
            (manifest::OptionValues{{"mode", std::string("fast")}, {"windowed", true}}));

  // Another text for the same path is no change: nothing is written.
  r = change({std::nullopt, std::optional<std::string>("/opt/vad//VadIror.exe"), std::nullopt, false});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(stored().launch->program, "/opt/vad/VadIror.exe");
  // Another path is one: the text the game layer accepted is stored.
  r = change({std::nullopt, std::optional<std::string>("/opt/vad2/VadIror.exe"), std::nullopt, false});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(stored().launch->program, "/opt/vad2/VadIror.exe");
}

}  // namespace
}  // namespace qv::core
