// The demo's background loop and its events: the ticks over downloads, uploads and the review of
// uploaded versions, the loop's single start and its end with the backend, running work, and the
// library event with the automatic deploy it schedules.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "demo_event_log.hpp"
#include "demo_test_backend.hpp"
#include "qv/demo/demo_background.hpp"
#include "qv/demo/demo_jobs.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::demo {
namespace {

using core_types::DownloadState;
using testing::DemoEventLog;
using testing::make_test_demo;
using testing::run_op;

DemoMod ticker_mod(const std::string& ref, std::uint64_t size) {
  DemoMod mod;
  mod.mod.ref = ref;
  mod.mod.name = ref;
  mod.mod.size_bytes = size;
  mod.set_version("1.0.0");
  mod.filesCount = 2;
  return mod;
}

DemoDownload ticker_download(const std::string& id, std::uint64_t size, DownloadState state = DownloadState::Queued) {
  DemoDownload download;
  download.id = id;
  download.ref = "owner/" + id;
  download.name = id;
  download.version = "1.0.0";
  download.size_bytes = size;
  download.created_at = "2025-03-08T12:00:00Z";
  download.state = state;
  download.baseSpeed = 8'000'000;
  download.completion = download_completion::Install{ticker_mod("owner/" + id, size)};
  return download;
}

DemoState ticker_state(std::uint32_t concurrency) {
  DemoState state;
  state.auth = {backend::AuthSignedIn{demo_auth_user(false)}};
  state.settings.download_concurrency = concurrency;
  state.profiles.push_back({"p", "P", std::nullopt, "", "", {}});
  state.active_profile_id = "p";
  DemoInstall install;
  install.id = "inst";
  install.active = true;
  state.installs.push_back(install);
  return state;
}

std::vector<DownloadState> states_of(const DemoState& state) {
  std::vector<DownloadState> out;
  for (const auto& d : state.downloads) out.push_back(d.state);
  return out;
}

TEST(DemoTick, ConcurrencyCountsDownloadsUntilTheyAreDone) {
  DemoState state = ticker_state(3);
  for (const char* id : {"d1", "d2", "d3", "d4", "d5"}) state.downloads.push_back(ticker_download(id, 1));
  state.downloads[0].size_bytes = 1'000'000'000'000;  // stays downloading

  using enum DownloadState;
  auto first = demo_tick(state, 1);
  // Sizes of 1 byte finish their transfer in the tick they start.
  EXPECT_EQ(states_of(state), (std::vector{Downloading, Verifying, Verifying, Queued, Queued}));
  ASSERT_TRUE(first.downloads);
  EXPECT_TRUE(first.installed_refs.empty());

  // Verifying for six ticks, installing for six: no place frees up on the way.
  for (std::uint64_t tick = 2; tick <= 12; ++tick) {
    auto outcome = demo_tick(state, tick);
    EXPECT_EQ(state.downloads[3].state, Queued) << tick;
    // Only the downloading entry changes between the phase changes.
    EXPECT_TRUE(outcome.downloads.has_value()) << tick;
  }
  EXPECT_EQ(states_of(state), (std::vector{Downloading, Installing, Installing, Queued, Queued}));
  auto done = demo_tick(state, 13);
  EXPECT_EQ(states_of(state), (std::vector{Downloading, Done, Done, Queued, Queued}));
  EXPECT_EQ(done.installed_refs, (std::vector<std::string>{"owner/d2", "owner/d3"}));
  EXPECT_EQ(done.install_id, "inst");
  ASSERT_NE(state.find_library_mod("owner/d2"), nullptr);
  EXPECT_TRUE(state.active_profile().entries[0].enabled);
  demo_tick(state, 14);
  EXPECT_EQ(states_of(state), (std::vector{Downloading, Done, Done, Verifying, Verifying}));

  // Pausing a running download frees its place at the next tick.
  DemoState paused = ticker_state(3);
  for (const char* id : {"a", "b", "c", "d"}) paused.downloads.push_back(ticker_download(id, 1'000'000'000'000));
  demo_tick(paused, 1);
  EXPECT_EQ(states_of(paused), (std::vector{Downloading, Downloading, Downloading, Queued}));
  paused.downloads[1].state = Paused;
  const auto received = paused.downloads[1].received_bytes;
  demo_tick(paused, 2);
  EXPECT_EQ(states_of(paused), (std::vector{Downloading, Paused, Downloading, Downloading}));
  EXPECT_EQ(paused.downloads[1].received_bytes, received);
}

TEST(DemoTick, BytesSpeedsAndQuietTicks) {
  DemoState state = ticker_state(2);
  state.downloads.push_back(ticker_download("big", 5'000'000));
  state.downloads.push_back(ticker_download("", 1));
  state.downloads.back().completion = download_completion::Update{"owner/gone", "2.0.0"};
  std::uint64_t tick = 0;
  do {
    demo_tick(state, ++tick);
    const auto& d = state.downloads[0];
    EXPECT_LE(d.received_bytes, d.size_bytes);
    if (d.state == DownloadState::Downloading) {
      // 8,000,000 B/s × (0.85 ± 0.15) for a quarter of a second.
      ASSERT_TRUE(d.speed_bps);
      EXPECT_GE(*d.speed_bps, 5'600'000u);
      EXPECT_LE(*d.speed_bps, 8'000'000u);
    } else {
      EXPECT_EQ(d.received_bytes, d.size_bytes);
      EXPECT_FALSE(d.speed_bps);
    }
  } while (state.downloads[0].state == DownloadState::Downloading);
  ASSERT_LE(tick, 4u);
  // While both only wait out their verifying and installing ticks, nothing is reported...
  DemoTickOutcome quiet = demo_tick(state, 100);
  EXPECT_FALSE(quiet.downloads);
  // ...and an update of a mod that is no longer installed still names it when it finishes.
  std::vector<std::string> refs;
  for (std::uint64_t later = 101; later < 120; ++later) {
    auto outcome = demo_tick(state, later);
    refs.insert(refs.end(), outcome.installed_refs.begin(), outcome.installed_refs.end());
  }
  EXPECT_EQ(refs, (std::vector<std::string>{"owner/gone", "owner/big"}));
}

// The queue moves on whoever is signed in: signed out or signing in, downloads still start, move
// and put their mods into the library.
TEST(DemoTick, SignedOutTheDownloadsGoOn) {
  for (const auto& out : std::vector<backend::AuthState>{{backend::AuthSignedOut{}}, {backend::AuthSigningIn{}}}) {
    DemoState state = ticker_state(2);
    state.auth = out;
    state.downloads.push_back(ticker_download("moving", 5'000'000));
    state.downloads.push_back(ticker_download("small", 1));
    const DemoTickOutcome first = demo_tick(state, 1);
    EXPECT_TRUE(first.downloads);
    EXPECT_GT(state.downloads[0].received_bytes, 0u);
    EXPECT_EQ(state.downloads[1].state, DownloadState::Verifying);
    std::vector<std::string> refs;
    for (std::uint64_t tick = 2; tick <= 13; ++tick) {
      auto outcome = demo_tick(state, tick);
      refs.insert(refs.end(), outcome.installed_refs.begin(), outcome.installed_refs.end());
    }
    EXPECT_EQ(state.downloads[1].state, DownloadState::Done);
    EXPECT_EQ(refs, (std::vector<std::string>{"owner/small"}));
    EXPECT_NE(state.find_library_mod("owner/small"), nullptr);
  }
}

TEST(DemoTick, DownloadItemsListNewestFirstThenById) {
  DemoState state;
  state.downloads.push_back(ticker_download("dl_b", 10));
  state.downloads.push_back(ticker_download("dl_a", 10));
  state.downloads.push_back(ticker_download("dl_c", 10));
  state.downloads.back().created_at = "2025-03-08T12:00:01Z";
  std::vector<std::string> ids;
  for (const auto& item : state.download_items()) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"dl_c", "dl_a", "dl_b"}));
  EXPECT_EQ(state.download_items()[0].ref, "owner/dl_c");
  // Each item is the entry as it stands, its texts unchanged.
  state.downloads[0].ref = "no-owner";
  state.downloads[0].error = "Disk full";
  const auto items = state.download_items();
  EXPECT_EQ(items[2].ref, "no-owner");
  EXPECT_EQ(items[2].error, "Disk full");
  EXPECT_EQ(items[2].created_at, state.downloads[0].created_at);
  EXPECT_EQ(items[0].created_at, "2025-03-08T12:00:01Z");
}

backend::VersionStatus pipeline_status() {
  backend::VersionStatus status;
  status.id = "ver_1";
  status.status = backend::VersionState::uploading;
  for (auto key : {backend::VersionStepKey::upload, backend::VersionStepKey::validate, backend::VersionStepKey::scan,
                   backend::VersionStepKey::review, backend::VersionStepKey::publish}) {
    status.steps.push_back({key, backend::VersionStepState::pending, std::nullopt, std::nullopt});
  }
  status.steps[0].state = backend::VersionStepState::running;
  return status;
}

TEST(DemoTick, UploadsAndTheirVersionsMoveThroughReview) {
  DemoState state;
  backend::StudioProject project;
  project.id = "prj_1";
  project.status = backend::PublicationStatus::draft;
  project.latest_version = backend::StudioLatestVersion{"ver_1", "1.0.0", backend::VersionState::uploading};
  backend::StudioVersion version;
  version.id = "ver_1";
  version.status = backend::VersionState::uploading;
  version.files.push_back({"fil_1", "primary", "pkg.qorv", 1000, "pending", "uploading"});
  project.versions.push_back(version);
  state.projects.push_back(project);
  state.versions.emplace("ver_1", pipeline_status());
  DemoUpload upload;
  upload.upload = {"upl_1", "ver_1", 0, 1000, backend::UploadPhase::uploading, std::nullopt,
                   {{"upl_1", "primary", "pkg.qorv", 0, 1000, backend::UploadPhase::uploading, std::nullopt}}};
  upload.projectId = "prj_1";
  upload.bytesPerSecond = 2000;  // 500 bytes a tick
  state.uploads.emplace("upl_1", upload);

  std::vector<std::pair<std::uint64_t, backend::UploadPhase>> upload_events;
  std::vector<std::pair<std::uint64_t, backend::VersionStatus>> version_events;
  for (std::uint64_t tick = 1; tick <= 25; ++tick) {
    auto outcome = demo_tick(state, tick);
    for (const auto& u : outcome.uploads) upload_events.emplace_back(tick, u.state);
    for (const auto& [id, status] : outcome.version_statuses) {
      EXPECT_EQ(id, "ver_1");
      version_events.emplace_back(tick, status);
    }
  }
  using backend::UploadPhase;
  EXPECT_EQ(upload_events, (std::vector<std::pair<std::uint64_t, UploadPhase>>{
                               {1, UploadPhase::uploading}, {2, UploadPhase::completing},
                               {6, UploadPhase::processing}, {20, UploadPhase::done}}));
  ASSERT_EQ(version_events.size(), 3u);
  using backend::VersionStepState;
  const auto& [t1, processing] = version_events[0];
  EXPECT_EQ(t1, 6u);
  EXPECT_EQ(processing.status, backend::VersionState::processing);
  EXPECT_EQ(processing.steps[0].state, VersionStepState::done);
  EXPECT_TRUE(processing.steps[0].at);
  EXPECT_EQ(processing.steps[1].message, "Checking the package");
  const auto& [t2, checked] = version_events[1];
  EXPECT_EQ(t2, 12u);
  EXPECT_EQ(checked.status, backend::VersionState::processing);
  EXPECT_EQ(checked.steps[1].state, VersionStepState::done);
  EXPECT_EQ(checked.steps[2].message, "Scanning files");
  const auto& [t3, review] = version_events[2];
  EXPECT_EQ(t3, 20u);
  EXPECT_EQ(review.status, backend::VersionState::in_review);
  EXPECT_EQ(review.steps[3].message, "Waiting for a moderator");
  ASSERT_TRUE(review.scan);
  EXPECT_EQ(review.scan->verdict, backend::ScanVerdict::clean);
  EXPECT_EQ(review.scan->engines.at(0).engine, "static");

  const auto& p = state.projects[0];
  EXPECT_EQ(p.status, backend::PublicationStatus::in_review);
  EXPECT_EQ(p.latest_version->status, backend::VersionState::in_review);
  EXPECT_EQ(p.versions[0].status, backend::VersionState::in_review);
  EXPECT_EQ(p.versions[0].files[0].state, "uploaded");
  EXPECT_EQ(state.uploads.at("upl_1").upload.files[0].state, UploadPhase::done);
}

TEST(DemoUploadFiles, ExtraFilesFillFirst) {
  using backend::UploadPhase;
  DemoUpload upload;
  upload.upload.sent_bytes = 120;
  upload.upload.total_bytes = 150;
  upload.upload.files = {{"u", "primary", "pkg", 0, 100, UploadPhase::uploading, std::nullopt},
                         {"e", "optional", "extra", 0, 50, UploadPhase::uploading, std::nullopt}};
  struct Case {
    UploadPhase state;
    std::uint64_t sent;
    UploadPhase package;
    std::uint64_t package_sent;
    UploadPhase extra;
    std::optional<std::string> package_error;
  };
  const std::vector<Case> cases = {
      {UploadPhase::uploading, 120, UploadPhase::uploading, 70, UploadPhase::done, std::nullopt},
      {UploadPhase::paused, 20, UploadPhase::paused, 0, UploadPhase::paused, std::nullopt},
      {UploadPhase::failed, 120, UploadPhase::failed, 70, UploadPhase::done, "Upload cancelled."},
      {UploadPhase::failed, 150, UploadPhase::failed, 100, UploadPhase::done, "Upload cancelled."},
      {UploadPhase::completing, 150, UploadPhase::completing, 100, UploadPhase::done, std::nullopt},
  };
  for (const auto& c : cases) {
    upload.upload.state = c.state;
    upload.upload.sent_bytes = c.sent;
    upload.upload.error = c.state == UploadPhase::failed ? std::optional<std::string>("Upload cancelled.") : std::nullopt;
    update_demo_upload_files(upload);
    const auto& package = upload.upload.files[0];
    EXPECT_EQ(package.state, c.package) << c.sent;
    EXPECT_EQ(package.sent_bytes, c.package_sent) << c.sent;
    EXPECT_EQ(package.error, c.package_error) << c.sent;
    EXPECT_EQ(upload.upload.files[1].state, c.extra) << c.sent;
  }
}

struct DemoBackgroundTest : ::testing::Test {
  platform::Runtime runtime{3, 1};
  std::shared_ptr<DemoEventLog> log = std::make_shared<DemoEventLog>();

  // Something to deploy: one more mod enabled in the active profile.
  static void enable_one_more(const DemoBackend& demo) {
    auto state = demo.lock_state();
    auto& entries = state->active_profile().entries;
    auto off = std::ranges::find_if(entries, [](const DemoProfileEntry& e) { return !e.enabled; });
    ASSERT_NE(off, entries.end());
    off->enabled = true;
    ASSERT_TRUE(demo_deploy_needed(*state));
  }
};

// Waits until every task of the demo has ended (each holds a handle on it, so only the test's
// own is left); answers whether they did within a generous guard time.
bool wait_for_demo_tasks(const DemoBackend& demo) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (demo.shared().use_count() > 1) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Two starts, one of them from another thread at the same time, run one loop: the queue moves
// exactly as one tick after another moves it.
TEST_F(DemoBackgroundTest, StartingTwiceRunsOneLoop) {
  DemoBackend demo = make_test_demo(runtime, log, DemoAuthMode::signed_in, 0.01);
  DemoState expected;
  {
    auto state = demo.lock_state();
    state->downloads = {ticker_download("solo", 1'000'000'000'000, DownloadState::Queued)};
    expected.downloads = state->downloads;
    expected.settings = state->settings;
    expected.auth = state->auth;
  }
  std::thread other([&] { run_op(runtime, demo.start_background()); });
  run_op(runtime, demo.start_background());
  other.join();
  run_op(runtime, demo.start_background());
  ASSERT_TRUE(log->wait_for([](const auto& all) { return all.size() >= 6; }));
  const auto events = log->all<testing::DownloadsChanged>();
  for (std::size_t i = 0; i < 6; ++i) {
    demo_tick(expected, i + 1);
    ASSERT_EQ(events[i].items.size(), 1u);
    EXPECT_EQ(events[i].items[0].received_bytes, expected.downloads[0].received_bytes) << "tick " << i + 1;
  }
}

TEST_F(DemoBackgroundTest, TheLoopEndsOnceTheLastHandleIsGone) {
  auto demo = std::make_optional(make_test_demo(runtime, log, DemoAuthMode::signed_in, 0.01));
  std::weak_ptr<DemoShared> weak = demo->weak();
  std::promise<void> ended;
  platform::spawn(runtime.executor(), demo_background_ticker(weak), [&ended](std::exception_ptr) { ended.set_value(); });
  ASSERT_TRUE(log->wait_for([](const auto& all) { return !all.empty(); }));  // the seeded downloads move
  demo.reset();
  EXPECT_EQ(ended.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(weak.expired());
}

TEST_F(DemoBackgroundTest, RunningWorkCountsJobsAndUnfinishedDownloads) {
  DemoBackend demo = make_test_demo(runtime, log);
  using enum DownloadState;
  struct Case {
    std::vector<DownloadState> queue;
    std::uint32_t jobs;
    bool running;
  };
  const std::vector<Case> cases = {
      {{Paused}, 0, true},       {{Done, Failed, Cancelled}, 0, false}, {{}, 0, false},
      {{}, 1, true},             {{Queued}, 0, true},                   {{Installing, Done}, 0, true},
  };
  for (const auto& c : cases) {
    {
      auto state = demo.lock_state();
      state->downloads.clear();
      for (auto s : c.queue) state->downloads.push_back(ticker_download("x", 1, s));
      state->running_jobs = c.jobs;
    }
    EXPECT_EQ(run_op(runtime, demo.has_running_work()), c.running) << c.queue.size() << " " << c.jobs;
  }
}

TEST_F(DemoBackgroundTest, LibraryChangesReachThePageAndScheduleOneDeploy) {
  DemoBackend demo = make_test_demo(runtime, log, DemoAuthMode::signed_in, 0.001);
  const auto before = demo.shared()->auto_deploy.generation();
  ASSERT_NO_FATAL_FAILURE(enable_one_more(demo));
  {
    // The burst lands while a hold keeps the checks waiting, as a running deploy would: with the
    // scaled 2 s a busy machine can keep this thread away longer than that between two changes,
    // and the first change's check would then deploy on its own.
    auto hold = demo.shared()->auto_deploy.take();
    demo.emit_library_changed({"a/b"});
    demo.emit_library_changed({});
    demo.emit_library_changed({"c/d", "a/b"});
  }
  EXPECT_EQ(demo.shared()->auto_deploy.generation(), before + 3);
  auto changes = log->all<testing::LibraryChanged>();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[1].install_id, "inst_steam");
  EXPECT_TRUE(changes[1].refs.empty());
  EXPECT_EQ(changes[2].refs, (std::vector<std::string>{"c/d", "a/b"}));

  // One deploy job for the burst.
  auto finished = [&] { return log->all<backend::JobFinished>(); };
  ASSERT_TRUE(log->wait_for([](const auto& all) {
    return std::ranges::any_of(all, [](const auto& e) { return std::holds_alternative<backend::JobFinished>(e); });
  }));
  EXPECT_TRUE(finished().at(0).ok);
  EXPECT_FALSE(demo_deploy_needed(*demo.lock_state()));
  // A later change with nothing to deploy starts nothing and leaves the changes handled as they
  // were, once its check has run.
  demo.emit_library_changed({"e/f"});
  ASSERT_TRUE(wait_for_demo_tasks(demo));
  EXPECT_EQ(demo.shared()->auto_deploy.generation(), before + 4);
  EXPECT_EQ(finished().size(), 1u);
  EXPECT_EQ(demo.shared()->auto_deploy.handled(), before + 3);

  // Without an active install, the event names no install and nothing deploys.
  demo.lock_state()->installs.clear();
  demo.emit_library_changed({"g/h"});
  EXPECT_EQ(log->all<testing::LibraryChanged>().back().install_id, "");
}

// Signed out, a change of the library is deployed by itself all the same.
TEST_F(DemoBackgroundTest, SignedOutAChangeDeploysByItself) {
  DemoBackend demo = make_test_demo(runtime, log, DemoAuthMode::off, 0.001);
  ASSERT_NO_FATAL_FAILURE(enable_one_more(demo));
  demo.emit_library_changed({});
  ASSERT_TRUE(log->wait_for([](const auto& all) {
    return std::ranges::any_of(all, [](const auto& e) { return std::holds_alternative<backend::JobFinished>(e); });
  }));
  EXPECT_TRUE(log->all<backend::JobFinished>().at(0).ok);
  ASSERT_TRUE(wait_for_demo_tasks(demo));
  EXPECT_FALSE(demo_deploy_needed(*demo.lock_state()));
}

TEST_F(DemoBackgroundTest, AChangeWhileTheGameRunsWaitsForItsEnd) {
  DemoBackend demo = make_test_demo(runtime, log, DemoAuthMode::signed_in, 0.001);
  {
    auto state = demo.lock_state();
    state->game_running = true;
    state->active_profile().entries[0].enabled = !state->active_profile().entries[0].enabled;
  }
  demo.schedule_auto_deploy();
  ASSERT_TRUE(wait_for_demo_tasks(demo));
  EXPECT_TRUE(demo.shared()->auto_deploy.pending());
  EXPECT_EQ(log->count<backend::JobFinished>(), 0u);
}

}  // namespace
}  // namespace qv::demo
