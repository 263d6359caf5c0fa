// The game watcher's tick over the real backend: usage time and mods per UTC day in "usage.json",
// the game-state events, and what follows the game's exit (the usage wake-up, the build check and
// the deploy owed while it ran); with the fake game, deploy engine and clock.
#include <gtest/gtest.h>

#include "periodic_fixture.hpp"
#include "qv/backend/games/game_watcher.hpp"
#include "qv/backend/settings/settings_value.hpp"
#include "qv/core/library/library_bodies.hpp"
#include "qv/diagnostics/usage_stats.hpp"
#include "qv/diagnostics/wake_signal.hpp"

namespace qv::backend {
namespace {

using namespace test;

class FakeOwedDeploy final : public OwedDeploy {
 public:
  explicit FakeOwedDeploy(std::shared_ptr<core::test::RecordingEvents> events) : events_(std::move(events)) {}
  bool take_pending() override {
    ++taken;
    return std::exchange(pending, false);
  }
  bool app_version_unsupported() override { return unsupported; }
  bool should_auto_deploy(const std::string&) override { return has_work; }
  OwedDeployStart start() override {
    ++started;
    auto events = events_;
    auto* seen = &events_seen_at_release;
    return {"job_1", std::shared_ptr<void>(new int(0), [events, seen](void* p) {
              *seen = events->events.size();
              delete static_cast<int*>(p);
            })};
  }
  bool pending = true;
  bool unsupported = false;
  bool has_work = true;
  int taken = 0;
  int started = 0;
  std::size_t events_seen_at_release = 0;

 private:
  std::shared_ptr<core::test::RecordingEvents> events_;
};

core_types::DeployedState deployed_files(std::vector<std::pair<std::string, std::string>> files) {
  core_types::DeployedState state;
  for (const auto& [path, version_and_ref] : files) {
    const auto cut = version_and_ref.find(' ');
    core_types::DeployTarget target{core_types::TargetRoot::Game, path, path};
    core_types::DeployedEntry entry;
    entry.origin = core_types::DeployedPackageOrigin{store::test::ref(version_and_ref.substr(cut + 1)), version_and_ref.substr(0, cut), {}, path};
    state.files.emplace(target, entry);
  }
  return state;
}

class GameWatcher : public PeriodicTaskTest {
 protected:
  void SetUp() override {
    PeriodicTaskTest::SetUp();
    std::filesystem::create_directories(dir.path() / "data");
    wired.usage = diagnostics::load_usage_store(nullptr, dir.path() / "data", "install-1");
    ASSERT_TRUE(repo->save_install(install("i1", true)));
    ASSERT_TRUE(repo->save_mod(mod("i1", "alice/cars")));
    ASSERT_TRUE(repo->save_version(version("i1", "alice/cars", "v1", "1.0.0"), {}));
    auto launcher = version("i1", "bob/launch", "v2", "1.0.0");
    launcher.manifest.kind = manifest::PackageKind::Launcher;
    ASSERT_TRUE(repo->save_mod(mod("i1", "bob/launch")));
    ASSERT_TRUE(repo->save_version(launcher, {}));
    // Three files of one mod and one of a launcher package: one mod loaded.
    deploy->deployed = deployed_files({{"a.asi", "v1 alice/cars"}, {"b.asi", "v1 alice/cars"}, {"c.dll", "v2 bob/launch"},
                                       {"d.asi", "v1 alice/cars"}});
    backend = make_backend();
    hooks.clock = fake->task_clock(fake);
    wired.usage->set_clock(diagnostics::UsageClock{hooks.clock.monotonic, hooks.clock.utc_day});
    hooks.owed_deploy = owed;
    events->events.clear();
  }
  void tick(std::chrono::seconds after = 0s) {
    fake->advance(after);
    track_game_session(backend, hooks);
  }
  diagnostics::usage::Day day(const std::string& key) {
    auto days = wired.usage->days();
    auto found = days.find(key);
    EXPECT_NE(found, days.end()) << key;
    return found == days.end() ? diagnostics::usage::Day{} : found->second;
  }
  std::vector<core::GameStateChanged> game_states() {
    std::vector<core::GameStateChanged> out;
    for (const auto& e : events->events) {
      if (const auto* g = std::get_if<core::GameStateChanged>(&e)) out.push_back(*g);
    }
    return out;
  }
  void allow_auto_deploy(bool on) {
    Settings settings = default_settings();
    settings.auto_deploy = on;
    ASSERT_TRUE(repo->put_setting(kSettingsKey, settings.to_value()));
  }

  std::shared_ptr<FakeTaskClock> fake = std::make_shared<FakeTaskClock>();
  std::shared_ptr<FakeOwedDeploy> owed = std::make_shared<FakeOwedDeploy>(events);
  GameWatchHooks hooks;
  std::shared_ptr<RealBackend> backend;
};

TEST_F(GameWatcher, TheFirstTickSavesAZeroRecordForTodayAndReportsTheState) {
  tick();
  EXPECT_EQ(day("2026-12-18"), diagnostics::usage::Day{});
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "usage.json"));
  ASSERT_EQ(game_states().size(), 1u);
  EXPECT_EQ(game_states()[0].install_id, "i1");
  EXPECT_FALSE(game_states()[0].running);
  tick(2s);
  EXPECT_EQ(game_states().size(), 1u);  // nothing changed
  EXPECT_EQ(count_loaded_mods(wired.ports, repo->get_install("i1").value().value()), 1u);
}

TEST_F(GameWatcher, RunningTimeGoesToEachUtcDayAndAPauseAddsAtMostThirtySeconds) {
  tick();
  game->running.insert("i1");
  tick(2s);  // started
  tick(20s);
  fake->set_day("2026-12-19");
  tick(20s);  // after midnight: the new day's record, raised to the session's mods count
  EXPECT_EQ(day("2026-12-18").play_ms, 20'000u);
  EXPECT_EQ(day("2026-12-18").mods_loaded, 1u);
  EXPECT_EQ(day("2026-12-19").play_ms, 20'000u);
  EXPECT_EQ(day("2026-12-19").mods_loaded, 1u);
  tick(10min);  // the machine slept
  EXPECT_EQ(day("2026-12-19").play_ms, 50'000u);
  EXPECT_FALSE(backend->usage_upload_signal()->pending());

  platform::LogCapture log;
  game->running.clear();
  allow_auto_deploy(false);
  tick(2s);  // exited
  EXPECT_EQ(day("2026-12-19").play_ms, 52'000u);
  EXPECT_TRUE(backend->usage_upload_signal()->pending());
  // The build check ran (the fake identifies nothing) and the owed deploy was dropped: autoDeploy off.
  auto warnings = messages_of(log, "qv_app::backend::real");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("build check after the game exited failed: "));
  EXPECT_EQ(owed->taken, 1);
  EXPECT_EQ(owed->started, 0);
  EXPECT_FALSE(owed->pending);
  const auto states = game_states();
  ASSERT_EQ(states.size(), 3u);
  EXPECT_TRUE(states[1].running);
  EXPECT_FALSE(states[2].running);
}

TEST_F(GameWatcher, AnExitStartsTheOwedDeployAfterTheStateEvent) {
  allow_auto_deploy(true);
  struct Case {
    std::string name;
    bool signed_in, unsupported, has_work;
    int started;
  };
  for (const auto& c : std::vector<Case>{{"allowed", true, false, true, 1},
                                         {"signed out", false, false, true, 0},
                                         {"old app", true, true, true, 0},
                                         {"nothing to deploy", true, false, false, 0}}) {
    if (c.signed_in) {
      auth->set_state(core::session_state::SignedIn{test_user()});
    } else {
      auth->set_state(core::session_state::SignedOut{});
    }
    *owed = FakeOwedDeploy(events);
    owed->unsupported = c.unsupported;
    owed->has_work = c.has_work;
    sink->progress_events.clear();
    game->running.insert("i1");
    tick(2s);
    game->running.clear();
    events->events.clear();
    tick(2s);
    EXPECT_EQ(owed->taken, 1) << c.name;
    EXPECT_EQ(owed->started, c.started) << c.name;
    EXPECT_FALSE(owed->pending) << c.name;
    if (c.started == 0) {
      EXPECT_TRUE(sink->progress_events.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(sink->progress_events.size(), 1u);
    const JobProgress& p = sink->progress_events[0];
    EXPECT_EQ(p.job_id, "job_1");
    EXPECT_EQ(p.kind, JobKind::deploy);
    EXPECT_EQ(p.done, 0u);
    EXPECT_EQ(p.total, 0u);
    EXPECT_EQ(p.message, "Applying the changes you made while playing");
    // The job may begin only once the tick has handed on its game-state event.
    EXPECT_EQ(owed->events_seen_at_release, events->events.size());
    EXPECT_FALSE(game_states().empty());
  }
}

TEST_F(GameWatcher, SwitchingTheInstallWhileTheGameRunsIsNoExit) {
  game->running.insert("i1");
  tick();
  EXPECT_FALSE(backend->usage_upload_signal()->pending());
  auto other = install("i2", true);
  ASSERT_TRUE(repo->save_install(other));
  auto first = repo->get_install("i1").value().value();
  first.is_active = false;
  ASSERT_TRUE(repo->save_install(first));
  platform::LogCapture log;
  events->events.clear();
  tick(2s);
  const auto states = game_states();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].install_id, "i2");
  EXPECT_FALSE(states[0].running);
  EXPECT_TRUE(messages_of(log, "qv_app::backend::real").empty());  // no build check
  EXPECT_EQ(owed->taken, 0);
  // The counted session ended with the switch, though: its totals go out at once.
  EXPECT_TRUE(backend->usage_upload_signal()->pending());
}

TEST_F(GameWatcher, AnInstallGoneWhileTheGameRunsEndsItsSessionWithoutAWakeUp) {
  game->running.insert("i1");
  tick();  // started
  ASSERT_TRUE(core::remove_game_install_records(*repo, "i1"));
  tick(2s);  // no install: the last running time is counted and the session ends
  EXPECT_EQ(day("2026-12-18").play_ms, 2'000u);
  EXPECT_FALSE(backend->usage_upload_signal()->pending());
  ASSERT_TRUE(repo->save_install(install("i1", true)));
  game->running.clear();
  allow_auto_deploy(false);
  tick(2s);  // the install is back, its game no longer runs: no session ended here
  EXPECT_EQ(day("2026-12-18").play_ms, 2'000u);
  EXPECT_FALSE(backend->usage_upload_signal()->pending());
}

TEST_F(GameWatcher, RecoveryModeRecordsEmitsAndLogsNothing) {
  platform::LogCapture log;
  auto failed = recovery_backend(runtime);
  track_game_session(failed, hooks);
  auto fake_loop = std::make_shared<FakeTaskClock>(31);
  spawn(run_game_watcher(failed, GameWatchHooks{fake_loop->task_clock(fake_loop), owed}));
  ASSERT_TRUE(fake_loop->wait_parked());
  EXPECT_TRUE(log.records().empty());
  EXPECT_TRUE(events->events.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "usage.json"));
  EXPECT_EQ(fake_loop->delays().size(), 32u);
  EXPECT_EQ(fake_loop->delays()[0], 2s);
}

}  // namespace
}  // namespace qv::backend
