// The real backend's library operations over a real library.db: what the steps change and keep,
// the folder check of mod_open_folder, two load-order changes at once, and the compatibility vote
// with a fake web service. The answers' JSON texts are tested through the commands.
#include "library_backend_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "qv/backend/library/library_steps.hpp"
#include "qv/backend/library_records/enable_check_result.hpp"
#include "qv/manifest/versions/game_build.hpp"

namespace qv::backend::test {
namespace {

using core::test::ref;

manifest::BuildVersion build_of(std::string_view text) { return manifest::parse_build_version(text).value(); }

manifest::CommunityReports votes_on(std::string_view build, std::uint32_t works, std::uint32_t broken) {
  return manifest::CommunityReports{build_of(build), works, broken};
}

class LibraryOperations : public LibraryBackendTest {
 protected:
  std::vector<std::string> order_refs() {
    std::vector<std::string> out;
    const core_types::StoredProfile profile = repo->get_profile("p1").value().value();
    for (const auto& e : profile.entries) out.push_back(e.mod_ref.to_string());
    return out;
  }
  void identify_build(std::string_view text) {
    auto install = repo->get_install("i1").value().value();
    install.build_version = build_of(text);
    ASSERT_TRUE(repo->save_install(install));
  }
};

TEST_F(LibraryOperations, RecoveryModeAnswersTheCauseFromEveryOperation) {
  auto failed = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt,
                                              LibraryFailure{"library.db: disk I/O error", true}, nullptr);
  failed->attach_runtime(runtime);
  const AppError cause{ErrorCode::Internal, "The app couldn't open its library: library.db: disk I/O error", {}};
  EXPECT_EQ(run(failed->mods_list({})).error(), cause);
  EXPECT_EQ(run(failed->library_status({"a1/bb"})).error(), cause);
  EXPECT_EQ(run(failed->mods_uninstall({})).error(), cause);
  EXPECT_EQ(run(failed->load_order_get(std::nullopt)).error(), cause);
  EXPECT_EQ(run(failed->mods_enable_check({})).error(), cause);
  EXPECT_EQ(run(failed->mod_compat_report("a1/bb", true)).error(), cause);
  // The steps check on their own as well.
  EXPECT_EQ(library_frame(*failed).error(), cause);
}

TEST_F(LibraryOperations, ChangesAreAnnouncedByTheCoreAndTheStepsEmitNothingElse) {
  stage("a1/bb", "v-a", {{"data/a.rpf", "a"}});
  stage("c1/dd", "v-c", {{"data/c.rpf", "c"}});
  use_entries({entry("a1/bb", "v-a", false)});
  library_events->taken();

  ASSERT_TRUE(run(backend->mods_set_enabled({"a1/bb", "c1/dd"}, true, std::nullopt)));
  EXPECT_EQ(library_events->taken(),
            (std::vector<core::CoreEvent>{core::ModsChanged{"i1", {ref("a1/bb"), ref("c1/dd")}}}));
  EXPECT_EQ(order_refs(), (std::vector<std::string>{"a1/bb", "c1/dd"}));  // the new one joins at the end

  // Reading and a refused change announce nothing.
  ASSERT_TRUE(run(backend->mods_list({})));
  ASSERT_TRUE(run(backend->load_order_get(std::nullopt)));
  EXPECT_EQ(run(backend->mods_uninstall({"a1/bb", "zz/none"})).error().code, ErrorCode::NotFound);
  EXPECT_TRUE(library_events->taken().empty());
  EXPECT_EQ(order_refs(), (std::vector<std::string>{"a1/bb", "c1/dd"}));

  ASSERT_TRUE(run(backend->mods_uninstall({"c1/dd"})));
  EXPECT_EQ(library_events->taken(), (std::vector<core::CoreEvent>{core::ModsChanged{"i1", {ref("c1/dd")}}}));
  EXPECT_FALSE(std::filesystem::exists(staged_at.at("v-c")));
  EXPECT_EQ(order_refs(), (std::vector<std::string>{"a1/bb"}));

  // The update policy: stored as the core's "never", no deploy, one announcement.
  ASSERT_TRUE(run(backend->mod_set_update_policy("a1/bb", UpdatePolicy::Never)));
  EXPECT_EQ(library_events->taken(), (std::vector<core::CoreEvent>{core::ModsChanged{"i1", {ref("a1/bb")}}}));
  EXPECT_EQ(run(backend->mod_get("a1/bb"))->mod.update_policy, UpdatePolicy::Never);
  EXPECT_EQ(run(backend->mod_set_update_policy("zz/none", UpdatePolicy::Auto)).error().message,
            "Mod `zz/none` was not found.");
}

// The policy is stored in the selected install's library: a mod that only another install holds is
// not found there, and the selected install is the one marked current, else the first added.
TEST_F(LibraryOperations, TheUpdatePolicyIsStoredInTheSelectedInstallOnly) {
  stage("a1/bb", "v-a");
  auto first = repo->get_install("i1").value().value();
  first.is_active = false;
  ASSERT_TRUE(repo->save_install(first));
  auto second = install("i2", true, store::test::time_at(12));
  ASSERT_TRUE(repo->save_install(second));
  library_events->taken();

  const auto refused = run(backend->mod_set_update_policy("a1/bb", UpdatePolicy::Auto));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::NotFound);
  EXPECT_EQ(refused.error().message, "Mod `a1/bb` was not found.");
  EXPECT_EQ(repo->find_mod("i1", ref("a1/bb")).value()->update_policy, core_types::UpdatePolicy::Notify);
  EXPECT_TRUE(library_events->taken().empty());

  second.is_active = false;
  ASSERT_TRUE(repo->save_install(second));
  ASSERT_TRUE(run(backend->mod_set_update_policy("a1/bb", UpdatePolicy::Auto)));
  EXPECT_EQ(repo->find_mod("i1", ref("a1/bb")).value()->update_policy, core_types::UpdatePolicy::Auto);
  // The same policy again is stored again and announced again.
  ASSERT_TRUE(run(backend->mod_set_update_policy("a1/bb", UpdatePolicy::Auto)));
  EXPECT_EQ(library_events->taken(), (std::vector<core::CoreEvent>{core::ModsChanged{"i1", {ref("a1/bb")}},
                                                                   core::ModsChanged{"i1", {ref("a1/bb")}}}));
}

TEST_F(LibraryOperations, TwoProfileChangesAtOnceBothLand) {
  stage("a1/aa", "v-a");
  stage("b1/bb", "v-b");
  stage("c1/cc", "v-c");
  const std::vector<core_types::ProfileEntry> start{entry("a1/aa", "v-a"), entry("b1/bb", "v-b"), entry("c1/cc", "v-c")};
  // Each call reads the profile, changes it and stores it; were the two not kept apart, the
  // later store would undo the earlier change.
  for (int round = 0; round < 20; ++round) {
    use_entries(start);
    std::thread left([&] { EXPECT_TRUE(run(backend->load_order_move("a1/aa", 3))); });
    std::thread right([&] { EXPECT_TRUE(run(backend->load_order_move("b1/bb", 3))); });
    left.join();
    right.join();
    const auto entries = order_refs();
    EXPECT_TRUE((entries == std::vector<std::string>{"c1/cc", "a1/aa", "b1/bb"}) ||
                (entries == std::vector<std::string>{"c1/cc", "b1/bb", "a1/aa"}))
        << fmt::format("{}", fmt::join(entries, ","));

    use_entries(start);
    std::thread move([&] { EXPECT_TRUE(run(backend->load_order_move("c1/cc", 1))); });
    std::thread disable([&] { EXPECT_TRUE(run(backend->mods_set_enabled({"a1/aa"}, false, std::nullopt))); });
    move.join();
    disable.join();
    const auto profile = repo->get_profile("p1").value().value();
    EXPECT_EQ(order_refs(), (std::vector<std::string>{"c1/cc", "a1/aa", "b1/bb"}));
    EXPECT_FALSE(profile.entries[1].enabled);
  }
}

TEST_F(LibraryOperations, TheModsFolderIsAnsweredAsRecorded) {
  const auto root = game_install.staging_root;
  const auto inside = stage("a1/bb", "v-a", {{"data/a.rpf", "a"}}).staging_path;
  ASSERT_EQ(run(backend->mod_open_folder("a1/bb")).value(), inside.string());

  // The stored path as library.db holds it, whatever stands there: the command's opener looks
  // before it opens anything.
  auto point_at = [&](const std::filesystem::path& path) {
    auto v = repo->get_version("i1", "v-a").value().value();
    v.staging_path = path;
    ASSERT_TRUE(repo->save_version(v, repo->list_version_files("i1", "v-a").value()));
  };
  core::test::write_file(dir.path() / "outside" / "x.txt", "x");
  core::test::write_file(root / "staging" / "run.desktop", "[Desktop Entry]\nExec=false\n");
  std::filesystem::create_directories(root / "staging" / "real");
  std::filesystem::create_directory_symlink(root / "staging" / "real", root / "staging" / "link");
  for (const auto& folder : {dir.path() / "outside", root / "staging" / "link", root / "staging" / "run.desktop",
                             root / "staging" / "gone"}) {
    point_at(folder);
    EXPECT_EQ(run(backend->mod_open_folder("a1/bb")).value(), folder.string()) << folder;
  }
  EXPECT_EQ(run(backend->mod_open_folder("zz/none")).error().message, "Mod `zz/none` was not found.");
}

TEST_F(LibraryOperations, ALibraryKeptElsewhereThroughALinkOpensItsModsFolders) {
  // The player's library folder is a link to another drive.
  const auto elsewhere = game_install.staging_root;
  const auto inside = stage("a1/bb", "v-a", {{"data/a.rpf", "a"}}).staging_path;
  const auto link = dir.path() / "library-link";
  std::filesystem::create_directory_symlink(elsewhere, link);
  game_install.staging_root = link;
  ASSERT_TRUE(repo->save_install(game_install));
  auto v = repo->get_version("i1", "v-a").value().value();
  v.staging_path = link / std::filesystem::relative(inside, elsewhere);
  ASSERT_TRUE(repo->save_version(v, repo->list_version_files("i1", "v-a").value()));
  EXPECT_EQ(run(backend->mod_open_folder("a1/bb")).value(), v.staging_path.string());
}

TEST_F(LibraryOperations, CommunityReportsMergeByBuildIgnoringTrailingZeros) {
  const auto merged = merged_community_reports({votes_on("1.0.10", 2, 2), votes_on("1.0.2.0", 5, 1)},
                                               votes_on("1.0.2", 6, 1));
  EXPECT_EQ(merged, (std::vector<manifest::CommunityReports>{votes_on("1.0.2", 6, 1), votes_on("1.0.10", 2, 2)}));
  EXPECT_EQ(merged_community_reports({}, votes_on("1.0", 1, 0)),
            (std::vector<manifest::CommunityReports>{votes_on("1.0", 1, 0)}));
}

TEST_F(LibraryOperations, AVoteIsSentForTheVersionInUseAndItsTallyKeptWithIt) {
  identify_build("1.0.2.0");
  stage("a1/bb", "v-1", {}, "1.0.0");
  stage("a1/bb", "v-2", {}, "2.0.0");
  use_entries({entry("a1/bb", "v-1")});
  core_types::RemoteMeta stored;
  stored.description = "old text";
  stored.community = {votes_on("1.0.2.0", 5, 1), votes_on("1.0.10", 2, 2)};
  ASSERT_TRUE(repo->set_remote_meta("i1", "v-1", stored));
  // A catalogue refresh that lands while the vote is under way is kept.
  api->before_answer = [&] {
    auto meta = stored;
    meta.description = "refreshed text";
    ASSERT_TRUE(repo->set_remote_meta("i1", "v-1", meta));
  };
  api->answer = core_types::social_reply::CompatReport{build_of("1.0.2"), 6, 1};
  library_events->taken();

  auto tally = run(backend->mod_compat_report(" a1/bb ", false));
  ASSERT_TRUE(tally) << tally.error().message;
  EXPECT_EQ(*tally, (CompatReportResult{"1.0.2", 6, 1}));
  ASSERT_EQ(api->votes.size(), 1u);
  EXPECT_EQ(api->votes[0], (core::social::CompatReport{"v-1", build_of("1.0.2.0"), false}));  // the profile's version
  const auto meta = repo->get_version("i1", "v-1").value()->remote_meta.value();
  EXPECT_EQ(meta.community, (std::vector<manifest::CommunityReports>{votes_on("1.0.2", 6, 1), votes_on("1.0.10", 2, 2)}));
  EXPECT_EQ(meta.description, "refreshed text");
  EXPECT_EQ(library_events->taken(), (std::vector<core::CoreEvent>{core::ModsChanged{"i1", {ref("a1/bb")}}}));
}

TEST_F(LibraryOperations, AVersionRemovedWhileTheVoteIsUnderWayIsNotFoundBySaving) {
  identify_build("1.0.2");
  stage("a1/bb", "v-1", {}, "1.0.0");
  stage("a1/bb", "v-2", {}, "2.0.0");
  use_entries({});
  api->before_answer = [&] { ASSERT_TRUE(repo->delete_version("i1", "v-2")); };
  api->answer = core_types::social_reply::CompatReport{build_of("1.0.2"), 1, 0};
  library_events->taken();

  auto tally = run(backend->mod_compat_report("a1/bb", true));
  ASSERT_FALSE(tally);
  EXPECT_EQ(tally.error(), (AppError{ErrorCode::NotFound, "version `v-2` was not found.", {}}));
  EXPECT_EQ(api->votes.size(), 1u);  // the service counted it
  EXPECT_TRUE(library_events->taken().empty());
}

TEST_F(LibraryOperations, VotesThatCannotBeCountedSendNothing) {
  stage("a1/bb", "v-1");
  stage("l1/local", "local-1");
  // Not identified yet.
  EXPECT_EQ(run(backend->mod_compat_report("a1/bb", true)).error(),
            (AppError{ErrorCode::Validation,
                      "Your game build isn't identified yet, so there's nothing to vote on. Launch the game once, then "
                      "try again.",
                      {}}));
  identify_build("1.0.2");
  const AppError local{ErrorCode::Validation, "Only mods installed from Quorvel can be rated for compatibility.", {}};
  EXPECT_EQ(run(backend->mod_compat_report("l1/local", true)).error(), local);  // a version id of a local import
  auto imported = repo->find_mod("i1", ref("a1/bb")).value().value();
  imported.source = core_types::ModSource::Local;
  ASSERT_TRUE(repo->save_mod(imported));
  EXPECT_EQ(run(backend->mod_compat_report("a1/bb", true)).error(), local);
  EXPECT_EQ(run(backend->mod_compat_report("c1/dd", true)).error().message, "mod `c1/dd` was not found.");
  // Offline grace: the service cannot be reached.
  auth->set_state(core::session_state::OfflineGrace{core::AuthUser{}, clock->time + std::chrono::hours(1)});
  EXPECT_EQ(run(backend->mod_compat_report("l1/local", true)).error(),
            (AppError{ErrorCode::Offline, "You appear to be offline: this needs a connection to the platform", {}}));
  EXPECT_TRUE(api->votes.empty());
}

}  // namespace
}  // namespace qv::backend::test
