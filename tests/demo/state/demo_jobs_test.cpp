// The demo's jobs: the runner's start and end, the step walkers, and each simulated body.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>

#include "demo_event_log.hpp"
#include "demo_test_backend.hpp"
#include "qv/backend/backend_records.hpp"
#include "qv/backend/shared/random_id.hpp"
#include "qv/demo/demo_jobs.hpp"
#include "qv/demo/demo_sign_in.hpp"
#include "qv/platform/http/http_request_count.hpp"
#include "qv/platform/log.hpp"

namespace qv::demo {
namespace {

using backend::ErrorCode;
using backend::JobKind;
using testing::DemoEventLog;
using testing::make_test_demo;
using testing::run_op;

// A clock a second further on at every reading, so that the throttle lets every report through.
backend::MonotonicClock seconds_apart() {
  auto now = std::make_shared<backend::MonotonicTime>();
  return [now] { return *now += std::chrono::seconds(1); };
}

// The first report of each message in order, as "message@done/total".
std::vector<std::string> first_reports(const std::vector<backend::JobProgress>& progress) {
  std::vector<std::string> out;
  std::string last;
  for (const auto& p : progress) {
    if (p.message == last) continue;
    last = p.message;
    out.push_back(fmt::format("{}@{}/{}", p.message, p.done, p.total));
  }
  return out;
}

std::vector<std::string> step_texts(const std::vector<DemoStep>& steps) {
  std::vector<std::string> out;
  for (const auto& s : steps) out.push_back(fmt::format("{}:{}", s.label, s.weight));
  return out;
}

DemoMod job_mod(const std::string& ref, std::uint32_t files, std::string version = "1.0.0") {
  DemoMod mod;
  mod.mod.ref = ref;
  mod.mod.name = "Mod " + ref;
  mod.mod.size_bytes = 10;
  mod.set_version(std::move(version));
  mod.filesCount = files;
  mod.files = {"mods:/" + ref + "/a"};
  return mod;
}

// A small world: mods A (10 files), B (4 files) and C (6 files) in one profile, one install.
void small_world(DemoState& state, core_types::DeployPreference method) {
  state.library = {job_mod("own/aa", 10), job_mod("own/bb", 4), job_mod("own/cc", 6)};
  state.catalog.clear();
  DemoProfile profile{"p", "P", std::nullopt, "2025-01-01T00:00:00Z", "2025-01-01T00:00:00Z", {}};
  for (const auto& mod : state.library) profile.entries.push_back({mod.mod.ref, {}, true, false});
  state.profiles = {profile};
  state.active_profile_id = "p";
  state.installs.resize(1);
  state.installs[0].deploy_method = method;
  state.deployed = state.snapshot_active_profile();
}

struct DemoJobsTest : ::testing::Test {
  platform::Runtime runtime{3, 1};
  std::shared_ptr<DemoEventLog> log = std::make_shared<DemoEventLog>();
  DemoBackend demo = make_test_demo(runtime, log);

  DemoJobRun run_with_fake_clock(JobKind kind = JobKind::install) {
    return {demo, std::make_shared<backend::JobContext>("job_t", log, kind, seconds_apart())};
  }
};

TEST_F(DemoJobsTest, EveryJobEndsOnceAndCountsOut) {
  platform::LogCapture capture;
  const auto generation = demo.shared()->auto_deploy.generation();
  auto ok = [](DemoJobRun) -> asio::awaitable<DemoJobResult> { co_return DemoJobResult{}; };
  auto fails = [](DemoJobRun) -> asio::awaitable<DemoJobResult> {
    co_return std::unexpected(demo_error(ErrorCode::Conflict, "Nope."));
  };
  auto throws = [](DemoJobRun) -> asio::awaitable<DemoJobResult> {
    throw std::runtime_error("the body broke");
    co_return DemoJobResult{};
  };
  const std::string good = start_demo_job(demo, JobKind::install, ok);
  const std::string failed = start_demo_job(demo, JobKind::update, fails);
  const std::string broken = start_demo_job(demo, JobKind::install, throws);
  for (const auto& id : {good, failed, broken}) {
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(id.starts_with("job_"));
    EXPECT_EQ(id[16], '4');  // the 13th hexadecimal digit: a version-4 UUID
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 4), std::string::npos);
  }
  EXPECT_NE(good, failed);
  EXPECT_TRUE(log->wait_finished(good)->ok);
  auto f = log->wait_finished(failed);
  EXPECT_FALSE(f->ok);
  EXPECT_EQ(f->error->message, "Nope.");
  auto b = log->wait_finished(broken);
  EXPECT_FALSE(b->ok);
  EXPECT_EQ(b->error->code, ErrorCode::Internal);
  EXPECT_EQ(b->error->message, "the body broke");
  EXPECT_TRUE(capture.has_message("panic: the install job failed: the body broke"));  // and reported
  EXPECT_EQ(log->count<backend::JobFinished>(), 3u);
  EXPECT_TRUE(capture.has_message("job failed"));
  for (const auto& record : capture.records()) {
    // A failed demo job is logged where and as the real backend logs its failed jobs.
    if (record.message == "job failed") {
      EXPECT_EQ(record.target, "qv_app::events");
      const std::string* job = record.field("job");
      if (job != nullptr && *job == failed) {
        ASSERT_NE(record.field("kind"), nullptr);
        EXPECT_EQ(*record.field("kind"), "Update");
        ASSERT_NE(record.field("error"), nullptr);
        EXPECT_EQ(*record.field("error"), "CONFLICT: Nope.");
      }
    }
  }
  EXPECT_EQ(demo.lock_state()->running_jobs, 0u);
  {
    auto state = demo.lock_state();
    state->downloads.clear();
  }
  EXPECT_FALSE(run_op(runtime, demo.has_running_work()));
  // Only the successful install asks for an automatic deploy.
  EXPECT_EQ(demo.shared()->auto_deploy.generation(), generation + 1);
}

TEST_F(DemoJobsTest, StepsSpreadTwentyFourTicksByWeight) {
  run_op(runtime, run_demo_steps(run_with_fake_clock(), {{"a", 2}, {"b", 5}, {"c", 1}, {"d", 1}}, 24));
  auto progress = log->all<backend::JobProgress>();
  std::map<std::string, int> ticks;
  std::uint64_t last = 0;
  for (const auto& p : progress) {
    ++ticks[p.message];
    EXPECT_GE(p.done, last);
    EXPECT_EQ(p.total, 9u);
    last = p.done;
  }
  EXPECT_EQ(ticks, (std::map<std::string, int>{{"a", 5}, {"b", 13}, {"c", 2}, {"d", 2}}));
  EXPECT_EQ(last, 9u);

  auto zero_log = std::make_shared<DemoEventLog>();
  DemoJobRun zero{demo, std::make_shared<backend::JobContext>("job_z", zero_log, JobKind::install, seconds_apart())};
  run_op(runtime, run_demo_steps(zero, {{"x", 0}, {"y", 0}}, 24));
  ASSERT_EQ(zero_log->count<backend::JobProgress>(), 2u);
  for (const auto& p : zero_log->all<backend::JobProgress>()) {
    EXPECT_EQ(p.done, 0u);
    EXPECT_EQ(p.total, 1u);
  }
  run_op(runtime, run_demo_steps(zero, {}, 24));
  EXPECT_EQ(zero_log->count<backend::JobProgress>(), 2u);
}

TEST(DemoJobSteps, WeightsAndDurations) {
  EXPECT_EQ(step_texts(demo_deploy_steps(10, 4, 6, false)),
            (std::vector<std::string>{"Writing the deploy journal:2", "Backing up 4 original files:2", "Removing 6 files:6",
                                      "Copying 14 files:14", "Verifying the game folder:3"}));
  EXPECT_EQ(demo_deploy_duration_ms(20), 1260u);
  EXPECT_EQ(step_texts(demo_deploy_steps(10, 4, 6, true))[3], "Linking 14 files:14");
  EXPECT_EQ(step_texts(demo_deploy_steps(0, 0, 5, true)),
            (std::vector<std::string>{"Writing the deploy journal:1", "Backing up 0 original files:1", "Removing 5 files:5",
                                      "Verifying the game folder:1"}));
  EXPECT_EQ(demo_deploy_duration_ms(10'000), 6000u);

  EXPECT_EQ(step_texts(demo_restore_steps(40)),
            (std::vector<std::string>{"Reading the deploy journal:2", "Removing 40 mod files:40",
                                      "Restoring original files:6", "Verifying vanilla files:5"}));
  EXPECT_EQ(demo_removal_duration_ms(40), 1080u);
  EXPECT_EQ(demo_removal_duration_ms(10'000), 5000u);
  EXPECT_EQ(step_texts(demo_restore_steps(0))[1], "Removing 0 mod files:1");

  EXPECT_EQ(step_texts(demo_install_file_steps("Neon", 100)),
            (std::vector<std::string>{"Verifying Neon:2", "Extracting 100 files:40", "Registering Neon:2"}));
  EXPECT_EQ(step_texts(demo_install_file_steps("Neon", 1))[1], "Extracting 1 files:4");
}

TEST_F(DemoJobsTest, DeployWalksItsStepsAndRecordsTheGameFolder) {
  {
    auto state = demo.lock_state();
    small_world(*state, core_types::DeployPreference::Copy);
    state->deployed.entries[1].version = "0.9.0";      // B: replaced
    state->active_profile().entries[2].enabled = false;  // C: removed
    state->active_profile().entries[0].enabled = true;
    state->deployed.entries.erase(state->deployed.entries.begin());  // A: added
    auto preview = state->deploy_preview();
    ASSERT_EQ(preview->add, 10u);
    ASSERT_EQ(preview->replace, 4u);
    ASSERT_EQ(preview->remove, 6u);
  }
  const std::string job = start_demo_deploy_job(demo, demo.shared()->auto_deploy.take());
  ASSERT_TRUE(log->wait_finished(job)->ok);
  // The first report of each step shows its weight: 2, 2, 6 (5 ticks), 14 (12 ticks), 3 (2 ticks).
  EXPECT_EQ(first_reports(log->progress_of(job)),
            (std::vector<std::string>{"Writing the deploy journal@2/27", "Backing up 4 original files@4/27",
                                      "Removing 6 files@5/27", "Copying 14 files@11/27",
                                      "Verifying the game folder@25/27"}));
  EXPECT_EQ(log->progress_of(job).back().done, 27u);
  EXPECT_EQ(demo.shared()->auto_deploy.in_flight(), 0u);
  {
    auto state = demo.lock_state();
    EXPECT_EQ(state->deployed, state->snapshot_active_profile());
    EXPECT_TRUE(state->deploy_preview()->up_to_date);
  }

  // Up to date: one report, nothing touched.
  const std::string again = start_demo_deploy_job(demo, demo.shared()->auto_deploy.take());
  ASSERT_TRUE(log->wait_finished(again)->ok);
  EXPECT_EQ(first_reports(log->progress_of(again)), std::vector<std::string>{"Already up to date@1/1"});

  // A game started while the steps ran: GAME_RUNNING, the record stays.
  DeployedSnapshot before;
  {
    auto state = demo.lock_state();
    state->active_profile().entries[1].enabled = false;
    state->game_running = true;
    before = state->deployed;
  }
  auto running = log->wait_finished(start_demo_deploy_job(demo, demo.shared()->auto_deploy.take()));
  EXPECT_EQ(running->error->code, ErrorCode::GameRunning);
  EXPECT_EQ(running->error->message, "GTA VI is running. Close the game first, then try again.");
  EXPECT_EQ(demo.lock_state()->deployed, before);

  demo.lock_state()->installs.clear();
  auto no_game = log->wait_finished(start_demo_deploy_job(demo, demo.shared()->auto_deploy.take()));
  EXPECT_EQ(no_game->error->code, ErrorCode::GameNotFound);
  EXPECT_EQ(demo.shared()->auto_deploy.in_flight(), 0u);
  EXPECT_EQ(demo.lock_state()->running_jobs, 0u);
}


// A deploy handed a completion signal looks at the state only once the signal's sending end has
// fired or gone away; one whose sender is dropped without firing still deploys.
TEST_F(DemoJobsTest, ADeployWaitingForItsSignalRunsWhenTheSenderIsDropped) {
  {
    auto state = demo.lock_state();
    small_world(*state, core_types::DeployPreference::Copy);
    state->installs[0].active = true;
    ASSERT_TRUE(state->deploy_preview()->up_to_date);
  }
  std::optional<DemoCompletionSender> sender(std::in_place);
  const std::string job = start_demo_deploy_job(demo, demo.shared()->auto_deploy.take(), sender->receiver());
  // Changed while the job waits: the deploy it then runs takes C out.
  demo.lock_state()->active_profile().entries[2].enabled = false;
  sender.reset();
  auto finished = log->wait_finished(job);
  ASSERT_TRUE(finished.has_value());
  EXPECT_TRUE(finished->ok);
  EXPECT_EQ(first_reports(log->progress_of(job)),
            (std::vector<std::string>{"Writing the deploy journal@0/9", "Backing up 0 original files@1/9",
                                      "Removing 6 files@2/9", "Verifying the game folder@8/9"}));
  auto state = demo.lock_state();
  EXPECT_EQ(state->deployed, state->snapshot_active_profile());
  EXPECT_EQ(demo.shared()->auto_deploy.in_flight(), 0u);
}
TEST_F(DemoJobsTest, InstallsAndUpdatesFollowTheirDownloads) {
  const auto generation = demo.shared()->auto_deploy.generation();
  const std::string none = start_demo_job(demo, JobKind::install, [](DemoJobRun run) {
    return demo_install_job(std::move(run), {}, "own/root-mod");
  });
  ASSERT_TRUE(log->wait_finished(none)->ok);
  const auto progress = log->progress_of(none);
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].done, 1u);
  EXPECT_EQ(progress[0].total, 1u);
  EXPECT_EQ(progress[0].message, "own/root-mod is already installed");
  EXPECT_EQ(demo.shared()->auto_deploy.generation(), generation + 1);

  // A cancelled or failed download fails the job, and no automatic deploy follows.
  auto ids = demo.queue_downloads({{job_mod("own/first", 1), download_completion::Update{"own/first", "2.0.0"}},
                                   {job_mod("own/second", 1), download_completion::Update{"own/second", "2.0.0"}}});
  {
    auto state = demo.lock_state();
    for (auto& d : state->downloads) {
      if (d.id == ids[0]) d.state = core_types::DownloadState::Cancelled;
      if (d.id == ids[1]) {
        d.state = core_types::DownloadState::Failed;
        d.error = "disk full";
      }
    }
  }
  const std::string cancelled = start_demo_job(demo, JobKind::update, [ids](DemoJobRun run) {
    return demo_update_job(std::move(run), ids);
  });
  auto c = log->wait_finished(cancelled);
  EXPECT_EQ(c->error->code, ErrorCode::DownloadFailed);
  EXPECT_EQ(c->error->message, "The download of first was cancelled.");
  const std::string failed = start_demo_job(demo, JobKind::update, [id = ids[1]](DemoJobRun run) {
    return demo_update_job(std::move(run), {id});
  });
  EXPECT_EQ(log->wait_finished(failed)->error->message, "The download of second failed: disk full");
  EXPECT_EQ(demo.shared()->auto_deploy.generation(), generation + 1);

  // Downloads that left the queue: "Installed" with nothing to count.
  const std::string gone = start_demo_job(demo, JobKind::install, [](DemoJobRun run) {
    return demo_install_job(std::move(run), {"dl_gone"}, "own/x");
  });
  ASSERT_TRUE(log->wait_finished(gone)->ok);
  EXPECT_EQ(first_reports(log->progress_of(gone)), std::vector<std::string>{"Installed@0/0"});
}

TEST_F(DemoJobsTest, FollowingReportsTheFirstUnfinishedDownload) {
  auto ids = demo.queue_downloads({{job_mod("own/paused", 1), download_completion::Update{}}, {job_mod("own/busy", 1), download_completion::Update{}}});
  {
    auto state = demo.lock_state();
    for (auto& d : state->downloads) {
      if (d.id == ids[0]) d.state = core_types::DownloadState::Paused;
      if (d.id == ids[1]) d.state = core_types::DownloadState::Downloading;
    }
  }
  const std::string job = start_demo_job(demo, JobKind::install, [ids](DemoJobRun run) {
    return demo_install_job(std::move(run), ids, "own/paused");
  });
  ASSERT_TRUE(log->wait_for([&](const auto& all) {
    return std::ranges::any_of(all, [&](const auto& e) {
      const auto* p = std::get_if<backend::JobProgress>(&e);
      return p != nullptr && p->job_id == job;
    });
  }));
  const auto first = log->progress_of(job).front();
  EXPECT_EQ(first.message, "paused is paused");
  EXPECT_EQ(first.done, 0u);
  EXPECT_EQ(first.total, 20u);
  {
    auto state = demo.lock_state();
    for (auto& d : state->downloads) {
      if (d.id == ids[0] || d.id == ids[1]) {
        d.state = core_types::DownloadState::Done;
        d.received_bytes = d.size_bytes;
      }
    }
  }
  ASSERT_TRUE(log->wait_finished(job)->ok);
  EXPECT_EQ(log->progress_of(job).back().message, "Installed");
  EXPECT_EQ(log->progress_of(job).back().done, 20u);
}

TEST_F(DemoJobsTest, RestoreFolderMovesAndInstallsFromAFile) {
  const std::string restore = start_demo_job(demo, JobKind::restore, [](DemoJobRun run) {
    return demo_restore_job(std::move(run), 40);
  });
  ASSERT_TRUE(log->wait_finished(restore)->ok);
  EXPECT_EQ(first_reports(log->progress_of(restore)).front(), "Reading the deploy journal@2/53");
  EXPECT_TRUE(demo.lock_state()->deployed.entries.empty());
  EXPECT_FALSE(demo.lock_state()->deployed.deploy_method);

  const std::string move = start_demo_job(demo, JobKind::migrate, [](DemoJobRun run) {
    return run_demo_data_dir_job(std::move(run), "/home/me/Quorvel");
  });
  ASSERT_TRUE(log->wait_finished(move)->ok);
  EXPECT_EQ(first_reports(log->progress_of(move)).back(), "Switching to /home/me/Quorvel@164/164");

  for (const bool removed : {false, true}) {
    if (removed) demo.lock_state()->installs.clear();
    const std::string staging = start_demo_job(demo, JobKind::migrate, [](DemoJobRun run) {
      return run_demo_migrate_job(std::move(run), {"inst_steam", "/games/staging", true, core::SameVolume::No});
    });
    ASSERT_TRUE(log->wait_finished(staging)->ok);
    const auto labels = first_reports(log->progress_of(staging));
    EXPECT_TRUE(labels.front().starts_with("Removing the deployed mods from the game@"));
    EXPECT_TRUE(labels.back().starts_with("Deploying the mods again@"));
    const auto changed = log->all<testing::LibraryChanged>().back();
    EXPECT_EQ(changed.install_id, "inst_steam");
    EXPECT_TRUE(changed.refs.empty());
  }

  demo.lock_state()->installs.resize(1);
  DemoMod local = DemoState::add_local_mod(demo, DemoState::free_local_ref(demo, "neon-signs"), "Neon Signs", "1.2.0",
                                           backend::ModKind::AssetPack, 4096, 100);
  const std::string file = start_demo_install_job(demo, local);
  ASSERT_TRUE(log->wait_finished(file)->ok);
  EXPECT_EQ(first_reports(log->progress_of(file)),
            (std::vector<std::string>{"Verifying Neon Signs@2/44", "Extracting 100 files@3/44",
                                      "Registering Neon Signs@44/44"}));
  EXPECT_NE(demo.lock_state()->find_library_mod(local.mod.ref), nullptr);
  EXPECT_EQ(log->all<testing::LibraryChanged>().back().refs, std::vector<std::string>{local.mod.ref});
}

TEST_F(DemoJobsTest, ProfileCompletionEnablesOrAddsTheRequestedMods) {
  std::string in_profile;
  std::string outside;
  {
    auto state = demo.lock_state();
    small_world(*state, core_types::DeployPreference::Hardlink);
    state->library.push_back(job_mod("own/dd", 2));
    in_profile = "own/aa";
    outside = "own/dd";
  }
  DemoProfileCompletion input{{}, {in_profile, outside}, "p", {{in_profile, "1.0.0", false, {}}}, {"own/aa", "own/dd", "own/x"}};
  const std::string job = start_demo_job(demo, JobKind::install, [input](DemoJobRun run) {
    return demo_profile_missing_install_job(std::move(run), input);
  });
  ASSERT_TRUE(log->wait_finished(job)->ok);
  EXPECT_EQ(first_reports(log->progress_of(job)), std::vector<std::string>{"Profile complete@1/1"});
  EXPECT_EQ(log->all<testing::LibraryChanged>().back().refs, input.event_refs);
  {
    auto state = demo.lock_state();
    const auto& entries = state->active_profile().entries;
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_FALSE(entries[0].enabled);
    EXPECT_EQ(entries[3].ref, outside);
    EXPECT_TRUE(entries[3].enabled);
  }

  DemoProfileCompletion missing = input;
  missing.requested_refs = {"own/never"};
  auto m = log->wait_finished(start_demo_job(demo, JobKind::install, [missing](DemoJobRun run) {
    return demo_profile_missing_install_job(std::move(run), missing);
  }));
  EXPECT_EQ(m->error->code, ErrorCode::DependencyUnsatisfied);
  EXPECT_EQ(m->error->message, "A mod couldn't be installed: own/never.");

  DemoProfileCompletion deleted = input;
  deleted.profile_id = "prof_gone";
  auto d = log->wait_finished(start_demo_job(demo, JobKind::install, [deleted](DemoJobRun run) {
    return demo_profile_missing_install_job(std::move(run), deleted);
  }));
  EXPECT_EQ(d->error->code, ErrorCode::NotFound);
  EXPECT_EQ(d->error->message, "Profile not found.");
}

TEST_F(DemoJobsTest, CollectionInstallMakesANewProfile) {
  {
    auto state = demo.lock_state();
    small_world(*state, core_types::DeployPreference::Hardlink);
    // aa needs a loader and bb; bb needs cc; aa also suggests dd. The requested aa and its
    // installed required dependencies are switched on, through bb down to cc; the loader and the
    // suggestion are not.
    state->library.push_back(job_mod("own/dd", 1));
    state->library[0].dependencies = {{"loader:asi", "*", backend::DependencyRelation::Required},
                                      {"own/bb", "*", backend::DependencyRelation::Required},
                                      {"own/dd", "*", backend::DependencyRelation::Optional}};
    state->library[1].dependencies = {{"own/cc", "*", backend::DependencyRelation::Required}};
    state->profiles.push_back({"p2", "Collection pack", std::nullopt, "", "", {}});
    state->profiles.push_back({"p3", "collection PACK (2)", std::nullopt, "", "", {}});
  }
  DemoCollectionInstall input{{}, {"own/aa"}, "x9-launch-pack", {"own/aa"}};
  const std::string job = start_demo_job(demo, JobKind::install, [input](DemoJobRun run) {
    return demo_collection_install_job(std::move(run), input);
  });
  ASSERT_TRUE(log->wait_finished(job)->ok);
  // Nothing to download: no downloads are followed, the profile is the only report.
  EXPECT_EQ(first_reports(log->progress_of(job)),
            (std::vector<std::string>{"Profile \"Collection pack (3)\" is ready@1/1"}));
  auto state = demo.lock_state();
  const DemoProfile& made = state->profiles.back();
  EXPECT_EQ(made.name, "Collection pack (3)");
  EXPECT_EQ(made.description, "Installed from collection x9-launch-pack.");
  EXPECT_EQ(made.id.size(), 37u);
  EXPECT_TRUE(made.id.starts_with("prof_"));
  EXPECT_EQ(state->active_profile_id, "p");
  std::vector<std::string> enabled;
  for (const auto& e : made.entries) enabled.push_back(e.ref + (e.enabled ? "+" : "-"));
  EXPECT_EQ(enabled, (std::vector<std::string>{"own/aa+", "own/bb+", "own/cc+", "own/dd-"}));
}

TEST_F(DemoJobsTest, CollectionProfileNamesAndFailures) {
  DemoCollectionInstall small{{}, {}, "ab", {}};
  ASSERT_TRUE(log->wait_finished(start_demo_job(demo, JobKind::install, [small](DemoJobRun run) {
                    return demo_collection_install_job(std::move(run), small);
                  }))->ok);
  EXPECT_EQ(demo.lock_state()->profiles.back().name, "Collection ab");

  auto ids = demo.queue_downloads({{job_mod("own/zz", 1), download_completion::InstallDisabled{job_mod("own/zz", 1)}}});
  demo.lock_state()->downloads.back().state = core_types::DownloadState::Cancelled;
  const auto profiles = demo.lock_state()->profiles.size();
  DemoCollectionInstall cancelled{ids, {"own/zz"}, "col-1", {"own/zz"}};
  auto c = log->wait_finished(start_demo_job(demo, JobKind::install, [cancelled](DemoJobRun run) {
    return demo_collection_install_job(std::move(run), cancelled);
  }));
  EXPECT_EQ(c->error->message, "The download of zz was cancelled.");
  EXPECT_EQ(demo.lock_state()->profiles.size(), profiles);
}

TEST_F(DemoJobsTest, PlayRunsTheGameAndDeploysWhatChangedMeanwhile) {
  // Slow enough that the automatic-deploy check (2 s of demo time) always falls inside the game
  // session (90 s), also on a loaded machine or under the sanitizers.
  demo = make_test_demo(runtime, log, DemoAuthMode::signed_in, 0.002);
  {
    auto state = demo.lock_state();
    small_world(*state, core_types::DeployPreference::Hardlink);
    state->installs[0].id = "inst";
    state->installs[0].active = true;
    state->settings.auto_deploy = true;
  }
  // Modded, nothing to deploy first: straight to the launch.
  const std::string play = start_demo_play_job(demo, {demo.shared()->auto_deploy.take(), false, false});
  ASSERT_TRUE(log->wait_finished(play)->ok);
  EXPECT_EQ(first_reports(log->progress_of(play)), std::vector<std::string>{"Launching GTA VI@1/1"});
  ASSERT_EQ(log->count<backend::GameState>(), 1u);
  EXPECT_TRUE(log->all<backend::GameState>()[0].running);
  EXPECT_EQ(log->all<backend::GameState>()[0].install_id, "inst");
  EXPECT_EQ(demo.shared()->auto_deploy.in_flight(), 0u);

  // A change while the game runs is deployed when it ends: the announcement, the game state, then
  // the job's own steps.
  {
    auto state = demo.lock_state();
    state->active_profile().entries[2].enabled = false;
  }
  demo.schedule_auto_deploy();
  ASSERT_TRUE(log->wait_for([](const auto& all) {
    return std::ranges::count_if(all, [](const auto& e) { return std::holds_alternative<backend::JobFinished>(e); }) ==
           2;
  }));
  const auto events = log->events();
  std::vector<std::string> order;
  for (const auto& e : events) {
    if (const auto* g = std::get_if<backend::GameState>(&e)) order.push_back(g->running ? "running" : "stopped");
    if (const auto* p = std::get_if<backend::JobProgress>(&e); p && p->job_id != play) {
      if (order.empty() || order.back() != "deploy") order.push_back(p->total == 0 ? p->message : "deploy");
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"running", "Applying the changes you made while playing", "stopped",
                                             "deploy"}));
  EXPECT_FALSE(demo.lock_state()->game_running);
  EXPECT_FALSE(demo.shared()->auto_deploy.pending());
  EXPECT_TRUE(demo.lock_state()->deploy_preview()->up_to_date);
}

TEST_F(DemoJobsTest, CleanPlayTakesTheModsOut) {
  {
    auto state = demo.lock_state();
    small_world(*state, core_types::DeployPreference::Hardlink);
    state->library[0].filesCount = 10;
    state->library[1].filesCount = 3;
    state->deployed.entries.pop_back();
    state->deployed.entries.push_back({"own/uninstalled", "1.0.0", {}});
    state->installs[0].active = true;
  }
  const std::string play = start_demo_play_job(demo, {std::nullopt, true, true});
  ASSERT_TRUE(log->wait_finished(play)->ok);
  EXPECT_EQ(first_reports(log->progress_of(play)),
            (std::vector<std::string>{"Removing 14 mod files@0/16", "Verifying vanilla files@14/16",
                                      "Launching GTA VI@1/1"}));
  EXPECT_TRUE(demo.lock_state()->deployed.entries.empty());

  // An install gone before the launch: GAME_NOT_FOUND and no game run.
  demo.lock_state()->installs.clear();
  auto gone = log->wait_finished(start_demo_play_job(demo, {std::nullopt, false, true}));
  EXPECT_EQ(gone->error->code, ErrorCode::GameNotFound);
  ASSERT_TRUE(log->wait_for([](const auto& all) {
    return std::ranges::count_if(all, [](const auto& e) {
             const auto* g = std::get_if<backend::GameState>(&e);
             return g != nullptr && !g->running;
           }) == 0;
  }));
}

// The demo stays off the network and out of every folder: a run through sign-in, an install that
// downloads, a deploy and a game run sends no request and writes no file.
TEST(DemoOffline, NothingLeavesTheMachine) {
  const auto root = std::filesystem::temp_directory_path() / ("qv-demo-offline-" + backend::random_uuid("t"));
  const auto data_dir = root / "demo";
  std::filesystem::create_directories(data_dir);
  const auto requests = platform::http::requests_sent();
  {
    platform::Runtime runtime(3, 1);
    auto log = std::make_shared<DemoEventLog>();
    DemoBackend demo = make_test_demo(runtime, log, DemoAuthMode::off, 0.001, data_dir);
    run_op(runtime, demo.start_background());
    ASSERT_TRUE(run_op(runtime, demo.auth_sign_in()));
    ASSERT_TRUE(log->wait_for([](const auto& all) {
      return std::ranges::any_of(all, [](const auto& e) {
        const auto* a = std::get_if<backend::AuthState>(&e);
        return a != nullptr && std::holds_alternative<backend::AuthSignedIn>(a->state);
      });
    }));
    DemoMod wanted;
    {
      auto state = demo.lock_state();
      wanted = state->catalog.begin()->second;
    }
    auto ids = demo.queue_downloads({{wanted, download_completion::Install{wanted}}});
    const std::string install = start_demo_job(demo, JobKind::install, [ids, ref = wanted.mod.ref](DemoJobRun run) {
      return demo_install_job(std::move(run), ids, ref);
    });
    ASSERT_TRUE(log->wait_finished(install)->ok);
    EXPECT_NE(demo.lock_state()->find_library_mod(wanted.mod.ref), nullptr);
    ASSERT_TRUE(log->wait_finished(start_demo_deploy_job(demo, demo.shared()->auto_deploy.take()))->ok);
    ASSERT_TRUE(log->wait_finished(start_demo_play_job(demo, {demo.shared()->auto_deploy.take(), true, false}))->ok);
    ASSERT_TRUE(log->wait_for([](const auto& all) {
      return std::ranges::any_of(all, [](const auto& e) {
        const auto* g = std::get_if<backend::GameState>(&e);
        return g != nullptr && !g->running;
      });
    }));
  }
  EXPECT_EQ(platform::http::requests_sent(), requests);
  std::vector<std::filesystem::path> written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) written.push_back(entry.path());
  EXPECT_EQ(written, (std::vector<std::filesystem::path>{data_dir}));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace qv::demo
