#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "deploy_fixture.hpp"

namespace qv::core::test {
namespace {

class DeployServiceTest : public DeployTest {
 protected:
  void SetUp() override {
    DeployTest::SetUp();
    add_version("alice/cars", "v-cars", {{"data/cars.rpf", "cars"}, {"data/base.rpf", "modded base"}});
    use_entries({entry("alice/cars", "v-cars")});
  }
};

TEST_F(DeployServiceTest, DeploysRemembersTheStateAndDoesNothingTheSecondTime) {
  auto first = service().deploy_active_profile("i1", nullptr, no_cancel);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(read_file(in_game("Data/base.rpf")), "modded base");
  EXPECT_EQ(read_file(in_game("Data/cars.rpf")), "cars");
  EXPECT_EQ(first->profile, "p1");
  ASSERT_FALSE(events->events.empty());
  EXPECT_EQ(events->events.back(), CoreEvent(LibraryChanged{"i1", "p1"}));

  const auto events_before = events->events.size();
  const auto written = std::filesystem::last_write_time(in_game("Data/cars.rpf"));
  auto second = service().deploy_active_profile("i1", nullptr, no_cancel);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->deploy_id, first->deploy_id);
  EXPECT_EQ(std::filesystem::last_write_time(in_game("Data/cars.rpf")), written);
  EXPECT_EQ(events->events.size(), events_before);  // no apply, no change to announce
}

TEST_F(DeployServiceTest, BlockingIssuesRefuseTheDeployWithTheFirstMessageAndCarryEveryOne) {
  manifest::Manifest a = package_manifest("alice/aa", "1.0.0");
  a.dependencies.push_back(requires_mod("bob/bb"));
  manifest::Manifest c = package_manifest("carol/cc", "1.0.0");
  c.dependencies.push_back(requires_mod("dave/dd"));
  add_version("alice/aa", "v-a", "1.0.0", {{"data/a.rpf", "a"}}, a);
  add_version("carol/cc", "v-c", "1.0.0", {{"data/c.rpf", "c"}}, c);
  use_entries({entry("alice/aa", "v-a"), entry("carol/cc", "v-c")});
  auto refused = service().deploy_active_profile("i1", nullptr, no_cancel);
  ASSERT_FALSE(refused);
  const auto* error = refused.error().get_if<error_kind::DependencyUnsatisfied>();
  ASSERT_NE(error, nullptr) << refused.error().message();
  EXPECT_EQ(error->message, "alice/aa 1.0.0 needs bob/bb, which is not enabled in this profile.");
  EXPECT_EQ(error->explanation, (std::vector<std::string>{
                                    "alice/aa 1.0.0 needs bob/bb, which is not enabled in this profile.",
                                    "carol/cc 1.0.0 needs dave/dd, which is not enabled in this profile."}));
  EXPECT_FALSE(std::filesystem::exists(in_game("Data/a.rpf")));
  EXPECT_TRUE(events->events.empty());
}

TEST_F(DeployServiceTest, ARunningGameOrACancelLeavesTheFolderUntouched) {
  game->running.insert("i1");
  auto running = service().deploy_active_profile("i1", nullptr, no_cancel);
  ASSERT_FALSE(running);
  EXPECT_TRUE(running.error().is<error_kind::GameRunning>());
  game->running.clear();

  auto cancel = std::make_shared<std::atomic<bool>>(true);
  auto cancelled = service().deploy_active_profile("i1", nullptr, cancel);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message(), "The operation was cancelled.");
  EXPECT_EQ(read_file(in_game("Data/base.rpf")), "original base");
  EXPECT_FALSE(std::filesystem::exists(in_game("Data/cars.rpf")));
}

TEST_F(DeployServiceTest, DeploysRunOneAfterTheOtherWhileAPreviewStillAnswers) {
  const DeployService first = service();
  const DeployService other = first;  // copies share the lock
  std::future<CoreResult<DeployedState>> second;
  bool checked = false;
  ProgressFn progress = [&](std::uint64_t, std::uint64_t, const std::string&) {
    if (checked) return;
    checked = true;
    second = std::async(std::launch::async, [&] { return other.deploy_active_profile("i1", nullptr, no_cancel); });
    auto preview = std::async(std::launch::async, [&] { return other.preview_deploy("i1", std::nullopt); });
    ASSERT_EQ(preview.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto plan = preview.get();
    ASSERT_TRUE(plan) << plan.error().message();
    // It describes the folder: the deploy under way is neither another instance nor interrupted.
    for (const auto& issue : plan->issues) EXPECT_NE(issue.severity, IssueSeverity::Error) << issue.message;
    for (const auto& issue : plan->preflight) EXPECT_NE(issue.severity, IssueSeverity::Error) << issue.message;
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  };
  auto state = first.deploy_active_profile("i1", progress, no_cancel);
  ASSERT_TRUE(state) << state.error().message();
  ASSERT_TRUE(checked);
  auto later = second.get();
  ASSERT_TRUE(later) << later.error().message();
  EXPECT_EQ(later->deploy_id, state->deploy_id);  // it found the first deploy done
}

TEST_F(DeployServiceTest, TheDeployedBuildIsSavedOnlyWhenItChanged) {
  auto with_builds = [&](std::string_view build, std::string_view last_seen) {
    game_install.build_version = *manifest::parse_build_version(build);
    game_install.last_seen_build = *manifest::parse_build_version(last_seen);
    ASSERT_TRUE(repo->save_install(game_install));
    ASSERT_TRUE(service().deploy_active_profile("i1", nullptr, no_cancel));
  };
  with_builds("1.0.2.0", "1.0.2");
  EXPECT_EQ(repo->get_install("i1").value()->last_seen_build->components(), (std::vector<std::uint32_t>{1, 0, 2}));
  with_builds("1.0.3", "1.0.2");
  EXPECT_EQ(repo->get_install("i1").value()->last_seen_build->components(), (std::vector<std::uint32_t>{1, 0, 3}));
}

// A restore reads no staged file: a deployed file whose staged file is gone, while core.json
// still names it, leaves the game folder all the same, and the original it replaced comes back.
TEST_F(DeployServiceTest, UndeployAllPutsEveryOriginalBackByteForByte) {
  for (const bool staged_gone : {false, true}) {
    ASSERT_TRUE(service().deploy_active_profile("i1", nullptr, no_cancel)) << staged_gone;
    if (staged_gone) {
      ASSERT_NE(read_file(game_install.staging_root / "journal/core.json").find(staged_at.at("v-cars").string()),
                std::string::npos);
      std::filesystem::remove_all(staged_at.at("v-cars"));
    }
    auto state = service().undeploy_all(game_install, nullptr, no_cancel);
    ASSERT_TRUE(state) << staged_gone << ": " << state.error().message();
    EXPECT_TRUE(state->files.empty()) << staged_gone;
    EXPECT_TRUE(state->backups.empty()) << staged_gone;
    EXPECT_EQ(read_file(in_game("Data/base.rpf")), "original base") << staged_gone;
    EXPECT_EQ(read_file(in_game("GTA6.exe")), "game program") << staged_gone;
    EXPECT_FALSE(std::filesystem::exists(in_game("Data/cars.rpf"))) << staged_gone;
  }
}

// A deployed file the player replaced is the player's own: restoring the vanilla game leaves it
// where it is, and forgets it, whether or not other deployed files go and originals come back.
TEST_F(DeployServiceTest, RestoringTheVanillaGameKeepsTheFilesThePlayerChanged) {
  add_version("alice/edits", "v-some", {{"data/cars.rpf", "cars"}, {"data/base.rpf", "modded base"}});
  add_version("bob/edits", "v-all", {{"data/cars.rpf", "cars"}, {"data/boats.rpf", "boats"}});
  struct Case {
    std::string name;
    std::string mod, version;
    std::vector<std::string> edited;
  };
  const std::vector<Case> cases = {
      {"one of several", "alice/edits", "v-some", {"Data/cars.rpf"}},
      {"every deployed file", "bob/edits", "v-all", {"Data/cars.rpf", "Data/boats.rpf"}},
  };
  for (const auto& c : cases) {
    use_entries({entry(c.mod, c.version)});
    ASSERT_TRUE(service().deploy_active_profile("i1", nullptr, no_cancel)) << c.name;
    for (const auto& rel : c.edited) {
      std::filesystem::remove(in_game(rel));
      write_file(in_game(rel), "the player's " + rel);
    }
    auto state = service().undeploy_all(game_install, nullptr, no_cancel);
    ASSERT_TRUE(state) << c.name << ": " << state.error().message();
    EXPECT_TRUE(state->files.empty()) << c.name;
    EXPECT_TRUE(state->backups.empty()) << c.name;
    for (const auto& rel : c.edited) EXPECT_EQ(read_file(in_game(rel)), "the player's " + rel) << c.name;
    EXPECT_EQ(read_file(in_game("Data/base.rpf")), "original base") << c.name;
    EXPECT_EQ(read_file(in_game("GTA6.exe")), "game program") << c.name;
    for (const auto& rel : c.edited) std::filesystem::remove(in_game(rel));
  }
}

TEST_F(DeployServiceTest, ACleanDeployTakesTheModsOutAndTheActiveProfileComesBack) {
  ASSERT_TRUE(service().deploy_active_profile("i1", nullptr, no_cancel));
  auto clean = service().deploy_clean("i1", nullptr, no_cancel);
  ASSERT_TRUE(clean) << clean.error().message();
  EXPECT_TRUE(clean->files.empty());
  EXPECT_TRUE(service().check_undeploy_leftovers(game_install, *clean));
  EXPECT_EQ(read_file(in_game("Data/base.rpf")), "original base");
  ASSERT_TRUE(service().deploy_active_profile("i1", nullptr, no_cancel));
  EXPECT_EQ(read_file(in_game("Data/base.rpf")), "modded base");
  auto recovered = service().recover("i1");
  ASSERT_TRUE(recovered);
  EXPECT_EQ(recovered->kind, RecoveryOutcome::Kind::NothingToDo);
}

TEST_F(DeployServiceTest, RestoringTheVanillaGameFailsWhileAFileOfARemovedModStays) {
  ASSERT_TRUE(service().deploy_active_profile("i1", nullptr, no_cancel));
  ASSERT_TRUE(service().undeploy_all(game_install, nullptr, no_cancel));
  // The mod's file comes back into the game folder behind the application's back, as it was deployed.
  std::filesystem::create_hard_link(staged_at.at("v-cars") / "data/cars.rpf", in_game("Data/cars.rpf"));
  auto state = service().undeploy_all(game_install, nullptr, no_cancel);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().message(),
            "Deploy failed: The game folder still contains 1 file(s) of the removed mods (first: game:/Data/cars.rpf).");
  EXPECT_EQ(read_file(in_game("Data/base.rpf")), "original base");

  // What an empty deployment could not take out: one file still deployed, one original still in the backups.
  DeployedState stuck;
  stuck.files.emplace(DeployTarget{TargetRoot::Game, "Data/cars.rpf", "data/cars.rpf"}, DeployedEntry{});
  stuck.backups.push_back(BackupEntry{DeployTarget{TargetRoot::Game, "Data/base.rpf", "data/base.rpf"}, "d-1", 13});
  auto left = service().check_undeploy_leftovers(game_install, stuck);
  ASSERT_FALSE(left);
  EXPECT_EQ(left.error().message(), "Deploy failed: 1 deployed file(s) and 1 backup(s) could not be restored.");
}

// The preview of a deployment the player has meddled with: a deployed file deleted, one replaced
// by the player's own, one whose staged file is gone, the others as deployed (one over a game
// file kept aside); then the same with the mod of the replaced file switched off. Asked twice,
// each answers the same.
TEST_F(DeployServiceTest, ThePreviewOfADeploymentThePlayerChanged) {
  add_version("bob/boats", "v-boats", {{"data/boats.rpf", "boats"}, {"data/docks.rpf", "docks"}});
  add_version("carol/planes", "v-planes", {{"data/planes.rpf", "planes"}, {"data/hangar.rpf", "hangar"}});
  use_entries({entry("alice/cars", "v-cars"), entry("bob/boats", "v-boats"), entry("carol/planes", "v-planes")});
  ASSERT_TRUE(service().deploy_active_profile("i1", nullptr, no_cancel));
  std::filesystem::remove(in_game("Data/cars.rpf"));
  std::filesystem::remove(in_game("Data/boats.rpf"));
  write_file(in_game("Data/boats.rpf"), "the player's boats");
  std::filesystem::remove(staged_at.at("v-planes") / "data/planes.rpf");

  struct Case {
    std::string name;
    std::vector<ProfileEntry> entries;
    std::tuple<std::uint64_t, std::uint64_t, std::uint64_t> add_replace_remove;
  };
  const std::vector<Case> cases = {
      {"every mod on",
       {entry("alice/cars", "v-cars"), entry("bob/boats", "v-boats"), entry("carol/planes", "v-planes")},
       {0, 2, 0}},  // cars placed again, the player's boats kept aside and boats placed again
      {"the boats off", {entry("alice/cars", "v-cars"), entry("carol/planes", "v-planes")}, {0, 1, 1}},
  };
  for (const auto& c : cases) {
    use_entries(c.entries);
    for (int round = 0; round < 2; ++round) {
      auto plan = service().preview_deploy("i1", std::nullopt);
      ASSERT_TRUE(plan) << c.name << ": " << plan.error().message();
      const DeployPreview preview = deploy_preview_of(*plan);
      EXPECT_FALSE(preview.up_to_date) << c.name;
      EXPECT_EQ(std::tuple(preview.add, preview.replace, preview.remove), c.add_replace_remove) << c.name;
      std::vector<std::tuple<IssueCode, IssueSeverity, std::string>> issues;
      for (const auto& issue : preview.issues)
        issues.emplace_back(issue.kind, issue.severity, issue.target ? issue.target->path : std::string());
      EXPECT_EQ(issues, (std::vector<std::tuple<IssueCode, IssueSeverity, std::string>>{
                            {IssueCode::VersionMissing, IssueSeverity::Error, "Data/planes.rpf"}}))
          << c.name;
    }
  }
  // Previews change nothing: the player's file, the missing one and the original stay as they were.
  EXPECT_EQ(read_file(in_game("Data/boats.rpf")), "the player's boats");
  EXPECT_FALSE(std::filesystem::exists(in_game("Data/cars.rpf")));
  EXPECT_EQ(read_file(in_game("Data/base.rpf")), "modded base");
}

TEST_F(DeployServiceTest, ConflictsAndThePreviewNameTheWinner) {
  add_version("bob/base", "v-bob", {{"DATA/Base.RPF", "bob's base"}});
  use_entries({entry("alice/cars", "v-cars"), entry("bob/base", "v-bob")});
  auto conflicts = service().compute_profile_conflicts(game_install, std::nullopt);
  ASSERT_TRUE(conflicts);
  ASSERT_EQ(conflicts->conflicts.size(), 1u);
  EXPECT_EQ(conflicts->conflicts[0].winner, ref("bob/base"));

  auto plan = service().preview_deploy("i1", std::nullopt);
  ASSERT_TRUE(plan);
  const DeployPreview preview = deploy_preview_of(*plan);
  EXPECT_FALSE(preview.up_to_date);
  EXPECT_EQ(std::tuple(preview.add, preview.replace, preview.remove), std::tuple(2u, 0u, 0u));
  ASSERT_EQ(preview.conflicts.size(), 1u);
  EXPECT_EQ(preview.conflicts[0].target.to_string(), "game:/Data/base.rpf");
  EXPECT_EQ(preview.conflicts[0].winner, ref("bob/base"));
  EXPECT_EQ(preview.conflicts[0].losers, std::vector<RefParts>{ref("alice/cars")});
  EXPECT_TRUE(preview.issues.empty());
}

}  // namespace
}  // namespace qv::core::test
