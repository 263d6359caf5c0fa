// The demo's updates and download queue.
#include "demo_operations_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/backend/library_records/mod_update.hpp"
#include "qv/demo/demo_ids.hpp"

namespace qv::demo {
namespace {

using backend::ErrorCode;
using core_types::DownloadState;
using testing::DemoOperationsTest;
using testing::DownloadsChanged;

TEST_F(DemoOperationsTest, UpdateCheckListsOffersWithTheirPolicies) {
  const auto r = library_refs(3);
  change_state([](DemoState& state) {
    for (auto& mod : state.library) mod.pendingUpdate.reset();
  });
  EXPECT_TRUE(run(demo.updates_check())->empty());
  change_state([&](DemoState& state) {
    for (const auto& ref : r) state.find_library_mod(ref)->pendingUpdate = DemoUpdateOffer{"9.0.0", "New", "2025-03-01T00:00:00Z", 10, true};
    state.find_library_mod(r[0])->mod.pinned = true;
    state.find_library_mod(r[1])->mod.pinned = false;
    state.find_library_mod(r[1])->policy = backend::UpdatePolicy::Never;
    state.find_library_mod(r[2])->mod.pinned = false;
    state.find_library_mod(r[2])->policy = backend::UpdatePolicy::Auto;
  });
  auto updates = run(demo.updates_check()).value();
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_EQ(updates[0].policy, backend::UpdateCheckPolicy::Pinned);
  EXPECT_EQ(updates[0].update_policy, backend::UpdatePolicy::Never);
  EXPECT_EQ(updates[1].policy, backend::UpdateCheckPolicy::Notify);
  EXPECT_EQ(updates[1].update_policy, backend::UpdatePolicy::Never);
  EXPECT_EQ(updates[2].policy, backend::UpdateCheckPolicy::Auto);
  EXPECT_EQ(updates[2].to, "9.0.0");
  EXPECT_EQ(updates[2].version_id, demo_version_id(r[2], "9.0.0"));

  // Applying: code needs consent (naming the new version), then the update downloads.
  change_state([&](DemoState& state) { state.find_library_mod(r[2])->mod.has_code = true; });
  const DemoMod coded = library_mod(r[2]);
  auto refused = run(demo.updates_apply({r[2]}, false));
  EXPECT_EQ(refused.error().code, ErrorCode::PermissionDenied);
  EXPECT_EQ(refused.error().message,
            fmt::format("{} 9.0.0 runs code in your game. Review the update and confirm that you trust it.", coded.mod.name));
  auto job = run(demo.updates_apply({r[2]}, true));
  ASSERT_TRUE(job) << job.error().message;
  testing::run_op(runtime, demo.start_background());
  auto finished = log->wait_finished(job->job_id);
  ASSERT_TRUE(finished && finished->ok);
  EXPECT_EQ(library_mod(r[2]).mod.version, "9.0.0");

  go_offline();
  EXPECT_EQ(run(demo.updates_check()).error().code, ErrorCode::Offline);
  EXPECT_TRUE(run(demo.downloads_list()));
}

// What the Updates page shows of each offer of the demo's own library: the catalogue's notes of
// the offer, the same words for an update that works with the game build and for one that does
// not.
TEST_F(DemoOperationsTest, UpdateCheckNotesAreTheOffersOwn) {
  std::string build;
  change_state([&](DemoState& state) { build = state.game_build; });
  auto updates = run(demo.updates_check()).value();
  std::size_t incompatible = 0;
  for (const auto& u : updates) {
    const DemoMod mod = library_mod(u.ref.to_string());
    ASSERT_TRUE(mod.pendingUpdate) << u.name;
    EXPECT_EQ(u.changelog_excerpt, mod.pendingUpdate->notes) << u.name;
    EXPECT_EQ(u.compatible, mod.pendingUpdate->compatible) << u.name;
    if (!u.compatible) {
      ++incompatible;
      EXPECT_NE(u.changelog_excerpt.value_or("").find(fmt::format("fixes for build {}", build)), std::string::npos)
          << u.name << " " << u.to;
    }
  }
  EXPECT_GT(incompatible, 0u);
}

// Every ref is checked before anything is queued: a refusal of a later ref leaves the queue, the
// events and the running jobs as they were, also for the refs before it that would have passed.
TEST_F(DemoOperationsTest, UpdateApplyRefusalsQueueNothing) {
  const auto r = library_refs(3);
  std::string up_to_date_name;
  std::string pinned_name;
  std::string pinned_version;
  change_state([&](DemoState& state) {
    for (const auto& ref : r) {
      DemoMod* mod = state.find_library_mod(ref);
      mod->pendingUpdate = DemoUpdateOffer{"9.0.0", "New", "2025-03-01T00:00:00Z", 10, true};
      mod->mod.pinned = false;
      mod->mod.has_code = false;
    }
    state.find_library_mod(r[1])->pendingUpdate.reset();
    up_to_date_name = state.find_library_mod(r[1])->mod.name;
    state.find_library_mod(r[2])->mod.pinned = true;
    pinned_name = state.find_library_mod(r[2])->mod.name;
    pinned_version = state.find_library_mod(r[2])->mod.version;
  });
  struct Case {
    std::vector<std::string> refs;
    ErrorCode code;
    std::string message;
  };
  const std::vector<Case> cases{
      {{}, ErrorCode::Validation, "Select at least one mod."},
      {{r[0], "no-slash"}, ErrorCode::Validation, "Invalid mod reference \"no-slash\"."},
      {{r[0], "someone/not-installed-here"}, ErrorCode::NotFound, "someone/not-installed-here isn't installed."},
      {{r[0], r[1]}, ErrorCode::Validation, fmt::format("{} is up to date.", up_to_date_name)},
      {{r[0], r[2]}, ErrorCode::Conflict, fmt::format("{} is pinned to {}. Unpin it to update.", pinned_name, pinned_version)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::size_t queued = 0;
    std::uint32_t jobs = 0;
    change_state([&](DemoState& state) {
      queued = state.downloads.size();
      jobs = state.running_jobs;
    });
    const auto events = log->count<DownloadsChanged>();
    auto refused = run(demo.updates_apply(c.refs, true));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, c.code);
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_FALSE(refused.error().details.has_value());
    EXPECT_EQ(log->count<DownloadsChanged>(), events);
    change_state([&](DemoState& state) {
      EXPECT_EQ(state.downloads.size(), queued);
      EXPECT_EQ(state.running_jobs, jobs);
    });
  }

  // A ref named twice queues two downloads of the offered version.
  std::size_t before = 0;
  change_state([&](DemoState& state) { before = state.downloads.size(); });
  ASSERT_TRUE(run(demo.updates_apply({r[0], r[0]}, false)));
  change_state([&](DemoState& state) {
    ASSERT_EQ(state.downloads.size(), before + 2);
    for (std::size_t i = before; i < state.downloads.size(); ++i) {
      EXPECT_EQ(state.downloads[i].ref, r[0]);
      EXPECT_EQ(state.downloads[i].version, "9.0.0");
      EXPECT_EQ(state.downloads[i].state, DownloadState::Queued);
    }
  });
}

TEST_F(DemoOperationsTest, DownloadCommandsByState) {
  enum class Op { pause, resume, cancel };
  struct Case {
    Op op;
    DownloadState from;
    DownloadState to;
    const char* error;
  };
  const std::vector<Case> cases{
      {Op::pause, DownloadState::Queued, DownloadState::Paused, nullptr},
      {Op::pause, DownloadState::Downloading, DownloadState::Paused, nullptr},
      {Op::pause, DownloadState::Paused, DownloadState::Paused, nullptr},
      {Op::pause, DownloadState::Verifying, DownloadState::Verifying, "Only queued or running downloads can be paused."},
      {Op::pause, DownloadState::Done, DownloadState::Done, "Only queued or running downloads can be paused."},
      {Op::resume, DownloadState::Paused, DownloadState::Queued, nullptr},
      {Op::resume, DownloadState::Failed, DownloadState::Queued, nullptr},
      {Op::resume, DownloadState::Downloading, DownloadState::Downloading, nullptr},
      {Op::resume, DownloadState::Cancelled, DownloadState::Cancelled, "This download can't be resumed."},
      {Op::cancel, DownloadState::Installing, DownloadState::Cancelled, nullptr},
      {Op::cancel, DownloadState::Paused, DownloadState::Cancelled, nullptr},
      {Op::cancel, DownloadState::Done, DownloadState::Done, "This download already finished."},
      {Op::cancel, DownloadState::Failed, DownloadState::Failed, "This download already finished."},
  };
  std::string id;
  change_state([&](DemoState& state) { id = state.downloads.front().id; });
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} from {}", static_cast<int>(c.op), static_cast<int>(c.from)));
    change_state([&](DemoState& state) {
      auto& download = state.downloads.front();
      download.state = c.from;
      download.speed_bps = 1000;
      download.received_bytes = 5;
      download.error = c.from == DownloadState::Failed ? std::optional<std::string>("stalled") : std::nullopt;
      download.completion = download_completion::Update{"a/b", "1.0.0"};
    });
    const auto events = log->count<DownloadsChanged>();
    auto answer = c.op == Op::pause    ? run(demo.download_pause(id))
                  : c.op == Op::resume ? run(demo.download_resume(id))
                                       : run(demo.download_cancel(id));
    EXPECT_EQ(answer.has_value(), c.error == nullptr);
    if (c.error != nullptr && !answer) {
      EXPECT_EQ(answer.error().code, ErrorCode::Conflict);
      EXPECT_EQ(answer.error().message, c.error);
    }
    EXPECT_EQ(log->count<DownloadsChanged>(), events + (c.error == nullptr ? 1 : 0));
    change_state([&](DemoState& state) {
      const auto& download = state.downloads.front();
      EXPECT_EQ(download.state, c.to);
      if (c.error != nullptr) return;
      if (c.from != c.to && (c.to == DownloadState::Paused || c.to == DownloadState::Cancelled)) {
        EXPECT_EQ(download.speed_bps, std::nullopt);
      }
      if (c.from == DownloadState::Failed) {
        EXPECT_EQ(download.received_bytes, 0u);
        EXPECT_EQ(download.error, std::nullopt);
      }
      if (c.to == DownloadState::Cancelled) {
        EXPECT_EQ(download.completion, std::nullopt);
      }
    });
  }
  EXPECT_EQ(run(demo.download_pause("dl_none")).error().message, "Download not found.");
}

}  // namespace
}  // namespace qv::demo
