// The automatic mod-update timer and its guarded run over the real backend, with a fake run that
// moves the fake clock, fails, throws or holds on until the test lets it go.
#include "periodic_fixture.hpp"

#include <regex>
#include <stdexcept>

#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include "qv/backend/tasks/auto_update_task.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::backend {
namespace {

using namespace test;

core_types::AutoUpdateReport report_with(std::size_t updated) {
  core_types::AutoUpdateReport report;
  report.install_id = "i1";
  for (std::size_t i = 0; i < updated; ++i) report.updated.push_back(core_types::AutoUpdateItem{});
  return report;
}

class AutoUpdateTask : public PeriodicTaskTest {};

TEST_F(AutoUpdateTask, FirstRunAfterThirtySecondsThenThreeHundredAfterEachRunEnds) {
  auto fake = std::make_shared<FakeTaskClock>(2);
  std::vector<std::chrono::seconds> starts;
  std::vector<bool> scheduled;
  AutoUpdateHooks hooks;
  hooks.run = [&, fake](core::AutoUpdateTaskHost&, bool is_scheduled) -> AutoUpdateOutcome {
    starts.push_back(fake->now_seconds());
    scheduled.push_back(is_scheduled);
    fake->advance(100s);  // a run of 100 s
    return std::optional<core_types::AutoUpdateReport>{};
  };
  spawn(run_mod_update_timer(make_backend(), fake->task_clock(fake), hooks));
  ASSERT_TRUE(fake->wait_parked());
  EXPECT_EQ(starts, (std::vector<std::chrono::seconds>{30s, 430s}));
  EXPECT_EQ(scheduled, (std::vector<bool>{true, true}));
}

TEST_F(AutoUpdateTask, EachOutcomeIsLoggedAndActedOnAsItShould) {
  struct Case {
    std::string name;
    std::function<AutoUpdateOutcome()> run;
    std::vector<std::string> records;
    std::size_t deploys;
  };
  // The core's own words: the game-running text is the core's, not the page's fixed sentence.
  const std::string running_text = "The game is running. Close it before changing deployed mods.";
  ASSERT_NE(running_text, AppError::from_core_error(core_types::CoreError::game_running()).message);
  const std::vector<Case> cases{
      {"offline", [] { return AutoUpdateOutcome(std::unexpected(core_types::CoreError::offline("no route"))); },
       {"automatic update check skipped (offline): You appear to be offline: no route"}, 0},
      {"failed", [] { return AutoUpdateOutcome(std::unexpected(core_types::CoreError::internal("disk full"))); },
       {"automatic update run failed: Internal error: disk full"}, 0},
      {"game running", [] { return AutoUpdateOutcome(std::unexpected(core_types::CoreError::game_running())); },
       {"automatic update run failed: " + running_text}, 0},
      {"throws", []() -> AutoUpdateOutcome { throw std::runtime_error("the run broke"); },
       {"automatic update run failed: task N panicked with message \"the run broke\""}, 0},
      {"not run", [] { return AutoUpdateOutcome(std::optional<core_types::AutoUpdateReport>{}); }, {}, 0},
      {"nothing updated", [] { return AutoUpdateOutcome(report_with(0)); }, {}, 0},
      {"two updated", [] { return AutoUpdateOutcome(report_with(2)); }, {}, 1},
  };
  auto backend = make_backend();
  for (const auto& c : cases) {
    platform::LogCapture log;
    const std::uint64_t asked = backend->auto_deploy().generation();
    std::uint32_t counted_during = 0;
    AutoUpdateHooks hooks;
    hooks.run = [&](core::AutoUpdateTaskHost&, bool) {
      counted_during = backend->running_jobs.load();
      return c.run();
    };
    run(run_auto_update_check(backend, true, hooks));
    // A run that throws ends its blocking task; the task's number (N here) is the runtime's.
    std::vector<std::string> records = messages_of(log, "qv_app::backend::real::auto_updates");
    for (auto& r : records) r = std::regex_replace(r, std::regex("task [1-9][0-9]* "), "task N ");
    EXPECT_EQ(records, c.records) << c.name;
    EXPECT_EQ(backend->auto_deploy().generation() - asked, c.deploys) << c.name;
    EXPECT_EQ(counted_during, 1u) << c.name;
    EXPECT_EQ(backend->running_jobs.load(), 0u) << c.name;
    EXPECT_FALSE(auto_update_run_in_progress().load()) << c.name;  // also after a throwing run
  }
}

TEST_F(AutoUpdateTask, ARunStartedWhileAnotherGoesEndsAtOnce) {
  auto backend = make_backend();
  std::promise<void> release;
  std::promise<void> entered;
  std::atomic<int> runs{0};
  AutoUpdateHooks hooks;
  hooks.run = [&, held = release.get_future().share()](core::AutoUpdateTaskHost&, bool) {
    if (runs.fetch_add(1) == 0) {
      entered.set_value();
      held.wait();
    }
    return AutoUpdateOutcome(report_with(1));
  };
  auto first = platform::spawn(runtime.executor(), run_auto_update_check(backend, true, hooks), asio::use_future);
  entered.get_future().wait();
  platform::LogCapture log;
  run(run_auto_update_check(backend, false, hooks));  // the manual check's extra run
  EXPECT_EQ(runs.load(), 1);
  EXPECT_TRUE(log.records().empty());
  release.set_value();
  first.get();
  EXPECT_FALSE(auto_update_run_in_progress().load());
}

TEST_F(AutoUpdateTask, NothingRunsWithoutASignedInUserOrInRecoveryMode) {
  std::atomic<int> runs{0};
  AutoUpdateHooks hooks;
  hooks.run = [&](core::AutoUpdateTaskHost&, bool) {
    ++runs;
    return AutoUpdateOutcome(report_with(1));
  };
  auth->set_state(core::session_state::SignedOut{});
  platform::LogCapture log;
  run(run_auto_update_check(make_backend(), true, hooks));
  run(run_auto_update_check(recovery_backend(runtime), true, hooks));
  EXPECT_EQ(runs.load(), 0);
  EXPECT_TRUE(log.records().empty());
  EXPECT_FALSE(auto_update_run_in_progress().load());
}

}  // namespace
}  // namespace qv::backend
