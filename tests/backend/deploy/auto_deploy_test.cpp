// The automatic deploy: the shared state, the debounce of library changes on a virtual clock, the
// check of a settled change over a real library and the real deploy engine, and the decision
// whether a deploy is due.
#include "deploy_job_fixture.hpp"

#include <gtest/gtest.h>

#include "qv/backend/deploy/auto_deploy.hpp"
#include "qv/backend/deploy/deploy_jobs.hpp"
#include "qv/backend/settings/settings_value.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {
namespace {
using namespace std::chrono_literals;

TEST(AutoDeployStateOps, TakesCoverEveryChangeSoFarAndHoldsCountDeploysInFlight) {
  AutoDeployState state;
  EXPECT_EQ(state.bump(), 1u);
  EXPECT_EQ(state.bump(), 2u);
  EXPECT_EQ(state.classify(1), AutoDeployState::Look::superseded);
  EXPECT_EQ(state.classify(2), AutoDeployState::Look::ready);
  EXPECT_FALSE(state.take_if_latest(1));  // older than the newest: nothing changes
  EXPECT_EQ(state.handled(), 0u);

  state.mark_pending();
  auto automatic = state.take_if_latest(2);
  ASSERT_TRUE(automatic);
  EXPECT_EQ(state.handled(), 2u);
  EXPECT_FALSE(state.pending());
  EXPECT_FALSE(state.take_if_latest(2));  // handled already

  EXPECT_EQ(state.bump(), 3u);
  EXPECT_EQ(state.classify(3), AutoDeployState::Look::busy);
  EXPECT_FALSE(state.take_if_latest(3));  // a deploy holds the state
  auto manual = state.take();             // a manual deploy beside the automatic one
  EXPECT_EQ(state.in_flight(), 2u);
  EXPECT_EQ(state.classify(3), AutoDeployState::Look::superseded);
  automatic->release();
  EXPECT_EQ(state.in_flight(), 1u);
  {
    AutoDeployHold moved = std::move(manual);
    EXPECT_EQ(state.in_flight(), 1u);
  }
  EXPECT_EQ(state.in_flight(), 0u);

  state.mark_pending();
  EXPECT_TRUE(state.take_pending());
  EXPECT_FALSE(state.take_pending());
}

// The debounce with the check replaced by a recorder of (generation, virtual time).
class AutoDeployTimer : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, WiredServices{}, nullptr);
    backend->attach_runtime(runtime);
    backend->set_auto_deploy_sleeper(sleeper);
    backend->set_auto_deploy_check([this](const RealBackendHandle&, std::uint64_t generation) {
      std::lock_guard lock(mutex);
      checks.emplace_back(generation, sleeper->now());
    });
  }
  void TearDown() override {
    runtime.stop();
    sleeper->drop_all();
  }
  // Every live timer waits on the clock.
  void settle(std::size_t sleeping) {
    ASSERT_TRUE(jobtest::eventually([&] {
      return sleeper->sleeping() == sleeping && backend->auto_deploy_timers() == sleeping;
    })) << "sleeping " << sleeper->sleeping() << ", timers " << backend->auto_deploy_timers();
  }
  std::vector<std::pair<std::uint64_t, std::chrono::nanoseconds>> seen() {
    std::lock_guard lock(mutex);
    return checks;
  }

  platform::Runtime runtime{2, 2};
  std::shared_ptr<jobtest::ManualSleeper> sleeper = std::make_shared<jobtest::ManualSleeper>();
  std::shared_ptr<RealBackend> backend;
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::chrono::nanoseconds>> checks;
};

TEST_F(AutoDeployTimer, ABurstOfChangesLeadsToOneCheckTwoSecondsAfterTheLast) {
  for (int i = 0; i < 3; ++i) {
    backend->schedule_auto_deploy();
    settle(static_cast<std::size_t>(i + 1));
    if (i < 2) sleeper->advance(500ms);
  }
  sleeper->advance(1s);  // the first change's wait ends: superseded
  settle(2);
  sleeper->advance(500ms);
  settle(1);
  EXPECT_TRUE(seen().empty());
  sleeper->advance(500ms);
  settle(0);
  const std::vector<std::pair<std::uint64_t, std::chrono::nanoseconds>> expected{{3, 3s}};
  EXPECT_EQ(seen(), expected);
}

TEST_F(AutoDeployTimer, AChangeDuringADeployIsLookedAtEveryHalfSecondUntilTheDeployEnds) {
  AutoDeployHold deploy = backend->auto_deploy().take();
  backend->schedule_auto_deploy();
  settle(1);
  sleeper->advance(2s);
  for (int i = 0; i < 3; ++i) {
    settle(1);  // busy: waits another half second
    sleeper->advance(500ms);
  }
  settle(1);
  EXPECT_TRUE(seen().empty());
  deploy.release();
  sleeper->advance(500ms);
  settle(0);
  const std::vector<std::pair<std::uint64_t, std::chrono::nanoseconds>> expected{{1, 4s}};
  EXPECT_EQ(seen(), expected);
}

TEST_F(AutoDeployTimer, AManualDeployAfterAChangeCoversIt) {
  backend->schedule_auto_deploy();
  settle(1);
  sleeper->advance(1s);
  backend->auto_deploy().take().release();  // a manual deploy that has already ended
  sleeper->advance(1s);
  settle(0);
  EXPECT_TRUE(seen().empty());
}

TEST(AutoDeploySchedule, WithoutARuntimeOnlyTheGenerationGrows) {
  auto backend = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, WiredServices{}, nullptr);
  backend->schedule_auto_deploy();
  backend->schedule_auto_deploy();
  EXPECT_EQ(backend->auto_deploy().generation(), 2u);
  EXPECT_EQ(backend->auto_deploy_timers(), 0u);
}

core_types::DeployIssue preflight_issue(std::string message, core_types::IssueSeverity severity) {
  core_types::DeployIssue issue;
  issue.message = std::move(message);
  issue.severity = severity;
  return issue;
}

// A signed-in backend over the deploy fixture's install with one mod in its active profile.
class AutoDeployCheck : public jobtest::DeployJobTest {
 protected:
  void SetUp() override {
    DeployJobTest::SetUp();
    auth = std::make_shared<core::AuthService>(job_ports);
    backend = make_backend(auth);
    set_auto_deploy(true);
    core::SignInResult result{core::AuthUser{}, core::CachedToken{core_types::SecretText("at"), core_types::SecretText("rt"),
                                                                   clock->time, clock->time + 1h}};
    result.user.id = "user_1";
    result.user.handle = "ada";
    ASSERT_TRUE(auth->complete_sign_in(std::move(result)));
  }
  void set_auto_deploy(bool on) {
    Settings s = default_settings();
    s.auto_deploy = on;
    ASSERT_TRUE(repo->put_setting(kSettingsKey, s.to_value()));
  }
  // Runs the check for the newest change; the job it started, if any, has ended on return.
  std::optional<JobFinished> check() {
    const std::size_t ended = sink->finished().size();
    const std::uint64_t g = backend->auto_deploy().bump();
    check_auto_deploy_blocking(backend, g);
    if (backend->auto_deploy().handled() != g) return std::nullopt;  // no job was started
    EXPECT_TRUE(jobtest::eventually([&] { return sink->finished().size() > ended; }));
    EXPECT_TRUE(jobtest::eventually([&] { return backend->auto_deploy().in_flight() == 0; }));
    return sink->finished().back();
  }

  std::shared_ptr<core::AuthService> auth;
};

TEST_F(AutoDeployCheck, ASettledChangeDeploysTheActiveProfile) {
  auto finished = check();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(finished->ok) << (finished->error ? finished->error->message : "");
  EXPECT_EQ(core::test::read_file(in_game("Data/tex.rpf")), "new textures");
  EXPECT_EQ(backend->auto_deploy().handled(), backend->auto_deploy().generation());
  EXPECT_FALSE(check());  // up to date now: nothing more to do
}

TEST_F(AutoDeployCheck, ReasonsNotToDeployEndTheCheckQuietly) {
  set_auto_deploy(false);
  EXPECT_FALSE(check());
  set_auto_deploy(true);
  backend->set_app_version_gate([] { return std::unexpected(AppError{ErrorCode::Conflict, "too old", std::nullopt}); });
  EXPECT_FALSE(check());
  backend->set_app_version_gate(nullptr);
  backend = make_backend(std::make_shared<core::AuthService>(job_ports));
  EXPECT_FALSE(check());
  EXPECT_FALSE(std::filesystem::exists(in_game("Data/tex.rpf")));
  EXPECT_FALSE(backend->auto_deploy().pending());
}

TEST_F(AutoDeployCheck, WithTheGameRunningTheDeployIsOwedForItsExit) {
  game->running.insert("i1");
  EXPECT_FALSE(check());
  EXPECT_TRUE(backend->auto_deploy().pending());
  EXPECT_FALSE(std::filesystem::exists(in_game("Data/tex.rpf")));
}

TEST_F(AutoDeployCheck, ANewerChangeOrARunningDeployTakesTheTurn) {
  const std::uint64_t older = backend->auto_deploy().bump();
  backend->auto_deploy().bump();
  check_auto_deploy_blocking(backend, older);
  EXPECT_EQ(backend->auto_deploy().in_flight(), 0u);
  EXPECT_EQ(backend->auto_deploy().handled(), 0u);
}

TEST_F(AutoDeployCheck, TheDecisionLooksAtIssuesBeforeOperations) {
  const struct {
    std::vector<core_types::DeployIssue> extra;
    bool deployed_first;  // nothing left to do
    bool due;
    std::optional<std::string> logged;
  } cases[] = {
      {{preflight_issue("disk nearly full", core_types::IssueSeverity::Warning)}, false, true, std::nullopt},
      {{preflight_issue("blocked", core_types::IssueSeverity::Error), preflight_issue("second", core_types::IssueSeverity::Error)},
       false, false, "auto-deploy skipped: blocked"},
      {{preflight_issue("blocked", core_types::IssueSeverity::Error)}, true, false, "auto-deploy skipped: blocked"},
      {{}, true, false, std::nullopt},
  };
  for (const auto& c : cases) {
    wrapped->extra_preflight.clear();
    if (c.deployed_first) {
      ASSERT_TRUE(core::DeployService(deploy_ports()).deploy_active_profile("i1", {}, no_cancel));
    }
    wrapped->extra_preflight = c.extra;
    platform::LogCapture log;
    EXPECT_EQ(should_auto_deploy(*backend, "i1"), c.due);
    std::vector<std::string> logged;
    for (const auto& r : log.records()) {
      if (r.target == "qv_app::backend::real") logged.push_back(r.message);
    }
    EXPECT_EQ(logged, c.logged ? std::vector<std::string>{*c.logged} : std::vector<std::string>{});
  }
  platform::LogCapture log;
  EXPECT_FALSE(should_auto_deploy(*backend, "no-such-install"));
  std::vector<platform::LogRecord> logged;
  for (const auto& r : log.records()) {
    if (r.target == "qv_app::backend::real") logged.push_back(r);
  }
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].message.starts_with("auto-deploy skipped: planning failed: ")) << logged[0].message;
  EXPECT_EQ(logged[0].level, platform::LogLevel::warn);
}

TEST(ShouldAutoDeploy, AnUnopenedLibraryIsAPlanningFailureLoggedAsAWarning) {
  auto failed = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt,
                                              LibraryFailure{"library.db: broken", true}, nullptr);
  platform::LogCapture log;
  EXPECT_FALSE(should_auto_deploy(*failed, "i1"));
  std::vector<platform::LogRecord> logged;
  for (const auto& r : log.records()) {
    if (r.target == "qv_app::backend::real") logged.push_back(r);
  }
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message, "auto-deploy skipped: planning failed: The app couldn't open its library: library.db: broken");
  EXPECT_EQ(logged[0].level, platform::LogLevel::warn);
}

}  // namespace
}  // namespace qv::backend
