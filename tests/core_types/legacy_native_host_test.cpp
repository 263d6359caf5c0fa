#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/core_types/deploy/legacy_native_host.hpp"

namespace qv::core_types {
namespace {

const FoldedText kSdk(TargetRoot::Game, "gta6-mod-sdk.dll");
const FoldedText kBootstrap(TargetRoot::Launcher, "Quorvel6Bootstrap.dll");

TEST(LegacyNativeHost, CandidatesAreTheThreeGameFilesThenTheTwoLauncherFiles) {
  const auto candidates = legacy_native_candidates();
  std::vector<std::string> texts;
  for (const auto& c : candidates) texts.push_back(c.to_string());
  EXPECT_EQ(texts, (std::vector<std::string>{"game:/gta6-mod-sdk.dll", "game:/quorvel/runtime/gta6-mod-sdk.dll",
                                             "game:/quorvel/runtime/gta6-mod-sdk/QuorvelMenu.dll",
                                             "launcher:/gta6-mod-sdk.dll", "launcher:/Quorvel6Bootstrap.dll"}));
}

TEST(LegacyNativeHost, EachFoundCandidateYieldsOneIssueAndThePackageSetWinsOverTheJournal) {
  LegacyHostSets sets;
  // Sets compare ignoring letter case.
  sets.installed_by_enabled.insert(FoldedText(TargetRoot::Launcher, "quorvel6bootstrap.DLL"));
  sets.journal_owned.insert(kBootstrap);
  sets.journal_owned.insert(FoldedText(TargetRoot::Game, "quorvel/runtime/gta6-mod-sdk.dll"));
  sets.present.insert(kSdk);
  const auto issues = legacy_native_host_findings(legacy_native_candidates(), sets);
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_EQ(issues[0].message,
            "A legacy native host/bootstrap at game:/gta6-mod-sdk.dll exists outside this deployment journal. "
            "Uninstall it through its original installer before using this QV6 loader; Quorvel will preserve the "
            "file.");
  EXPECT_EQ(issues[0].target, kSdk);
  EXPECT_EQ(issues[1].message,
            "Restore vanilla to remove the journal-owned legacy host/bootstrap at "
            "game:/quorvel/runtime/gta6-mod-sdk.dll before switching to the QV6 native stack. Previous packages stay "
            "available for rollback.");
  EXPECT_EQ(issues[2].message,
            "An enabled package still installs the legacy native host/bootstrap at launcher:/Quorvel6Bootstrap.dll. "
            "Migrate or disable that package before starting this QV6 loader.");
  for (const auto& issue : issues) {
    EXPECT_EQ(issue.kind, IssueCode::NativeMigrationRequired);
    EXPECT_EQ(issue.severity, IssueSeverity::Error);
    EXPECT_TRUE(issue.mods.empty());
  }
}

TEST(LegacyNativeHost, NoIssueWhenNoCandidateIsFound) {
  LegacyHostSets sets;
  sets.present.insert(FoldedText(TargetRoot::Mods, "gta6-mod-sdk.dll"));  // another root
  EXPECT_TRUE(legacy_native_host_findings(legacy_native_candidates(), sets).empty());
}

TEST(LegacyNativeHost, CleanPlayMessagesDependOnTheCapabilityAndTheWholePath) {
  const std::filesystem::path folder = "/games/Launcher";
  struct Case {
    bool native;
    std::string path;
    bool legacy_message;
  };
  const std::vector<Case> cases = {
      {true, "Quorvel6Bootstrap.dll", true},
      {true, "GTA6-MOD-SDK.DLL", true},
      {true, "sub/gta6-mod-sdk.dll", false},
      {false, "Quorvel6Bootstrap.dll", false},
      {true, "other.dll", false},
  };
  for (const auto& c : cases) {
    const FoldedText target(TargetRoot::Launcher, c.path);
    const DeployPlanIssue issue = legacy_host_blocks_clean_play(c.native, folder, target);
    SCOPED_TRACE(c.path);
    EXPECT_EQ(issue.target, target);
    EXPECT_TRUE(issue.mods.empty());
    EXPECT_EQ(issue.severity, IssueSeverity::Error);
    if (c.legacy_message) {
      EXPECT_EQ(issue.kind, IssueCode::NativeMigrationRequired);
      EXPECT_EQ(issue.message, "Play clean cannot start while the legacy native host/bootstrap at /games/Launcher/" +
                                   c.path + " (launcher:/" + c.path +
                                   ") remains outside this deployment, or would be restored from an original "
                                   "backup. Uninstall it through its original installer first; Quorvel preserves "
                                   "foreign files. Restore vanilla remains available.");
    } else {
      EXPECT_EQ(issue.kind, IssueCode::LauncherConflict);
      EXPECT_EQ(issue.message, "Play clean can't start an unmodded game: `" + c.path +
                                   "` in /games/Launcher is loaded on every start and was not installed by "
                                   "Quorvel. Remove or move it first.");
    }
  }
}

}  // namespace
}  // namespace qv::core_types
