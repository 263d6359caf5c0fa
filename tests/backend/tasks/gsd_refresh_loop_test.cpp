// The definition refresh loop over the real backend: what it logs, when it identifies the builds
// again, and that the revocation check follows; and how the revocation check's outcome is reported.
#include <gtest/gtest.h>

#include "../../store/temp_dir.hpp"
#include "../../support/stub_platform_api.hpp"
#include "periodic_fixture.hpp"
#include "qv/backend/tasks/gsd_refresh_loop.hpp"
#include "qv/backend/updates/revocation_checks.hpp"
#include "qv/backend/jobs/ui_event_hub.hpp"
#include "qv/backend/real_backend/wiring_helpers.hpp"
#include "qv/gsd/builtin.hpp"
#include "qv/gsd/service.hpp"
#include "qv/gsd/trust.hpp"

namespace qv::backend {
namespace {

using namespace test;

// Everything the loop asked for, in order.
struct Steps {
  std::mutex mutex;
  std::vector<std::string> seen;
  void add(std::string step) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(step));
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

class RefreshingGsd final : public core::test::FakeGsdPort {
 public:
  explicit RefreshingGsd(std::shared_ptr<Steps> steps) : steps_(std::move(steps)) {}
  asio::awaitable<core_types::CoreResult<gsd::GsdChange>> refresh() override {
    steps_->add("refresh");
    co_return answer;
  }
  core_types::CoreResult<gsd::GsdChange> answer = gsd::GsdChange{4, 4, false};

 private:
  std::shared_ptr<Steps> steps_;
};

class CountingHost final : public core::test::FakeGameHost {
 public:
  explicit CountingHost(std::shared_ptr<Steps> steps) : steps_(std::move(steps)) {}
  core_types::CoreResult<core_types::BuildIdentity> identify(const std::filesystem::path& folder) override {
    steps_->add("identify " + folder.filename().string());
    return FakeGameHost::identify(folder);
  }

 private:
  std::shared_ptr<Steps> steps_;
};

class RevocationApi final : public qv::testing::StubPlatformApi {
 public:
  explicit RevocationApi(std::shared_ptr<Steps> steps) : steps_(std::move(steps)) {}
  core::PlatformTask<core::RevocationFetch> revocations(const std::optional<std::string>&) const override {
    steps_->add("revocations");
    co_return answer;
  }
  core_types::CoreResult<core::RevocationFetch> answer = core::RevocationFetch{core::RevocationListUnchanged{}};

 private:
  std::shared_ptr<Steps> steps_;
};

class GsdRefreshLoop : public PeriodicTaskTest {
 protected:
  void SetUp() override {
    PeriodicTaskTest::SetUp();
    wired.ports.gsd = definitions;
    wired.ports.game_host = host;
    wired.ports.api = api;
    ASSERT_TRUE(repo->save_install(install("i1", true, store::test::time_at(9))));
    ASSERT_TRUE(repo->save_install(install("i2", false, store::test::time_at(10))));
  }
  std::shared_ptr<Steps> steps = std::make_shared<Steps>();
  std::shared_ptr<RefreshingGsd> definitions = std::make_shared<RefreshingGsd>(steps);
  std::shared_ptr<CountingHost> host = std::make_shared<CountingHost>(steps);
  std::shared_ptr<RevocationApi> api = std::make_shared<RevocationApi>(steps);
};

constexpr std::string_view kSecurity = "qv_app::backend::real::security";

TEST_F(GsdRefreshLoop, OfflineAtStartLogsBothWarningsAndTriesAgainSixHoursLater) {
  const auto offline = core_types::CoreError::offline("could not reach the web service");
  definitions->answer = std::unexpected(offline);
  api->answer = std::unexpected(offline);
  platform::LogCapture log;
  auto fake = std::make_shared<FakeTaskClock>(0);
  spawn(run_gsd_refresh_loop(make_backend(), fake->task_clock(fake)));
  ASSERT_TRUE(fake->wait_parked());
  EXPECT_EQ(messages_of(log, kSecurity),
            (std::vector<std::string>{"GSD refresh failed (using the cached copy): " + offline.message(),
                                      "revocation check failed (using the stored list): " +
                                          app_error_text(AppError::from_core_error(offline))}));
  EXPECT_EQ(steps->get(), (std::vector<std::string>{"refresh", "revocations"}));
  EXPECT_EQ(fake->delays(), std::vector<std::chrono::seconds>{21'600s});
}

// A failed refresh is the same warning whether the definition service holds a definition or, on a
// first start offline whose carried definition was refused, none at all.
TEST_F(GsdRefreshLoop, AFailedRefreshIsOneWarningWithOrWithoutADefinition) {
  const auto offline = core_types::CoreError::offline("HTTP error: could not connect");
  definitions->answer = std::unexpected(offline);
  const std::vector<std::pair<bool, std::string>> cases{
      {true, "GSD refresh failed (using the cached copy): " + offline.message()},
      {false, "GSD refresh failed (using the cached copy): " + offline.message()},
  };
  for (const auto& [trusted, warning] : cases) {
    store::test::TempDir folder;
    const gsd::TrustedKeys trust =
        trusted ? gsd::trusted_root_keys(gsd::KeyEnv::Development, gsd::built_in_root_keys()) : gsd::TrustedKeys{};
    wired.definitions = std::make_shared<gsd::GsdService>(
        "gta6", gsd::GsdChannel::Stable,
        gsd::FetchClient{std::make_shared<platform::http::Client>(), "http://127.0.0.1:9/"}, folder.path(), trust,
        "1.0.0");
    offer_bundled_gsd(*wired.definitions, gsd::builtin_gsd_envelope());
    platform::LogCapture log;
    run(run_gsd_refresh_iteration(make_backend()));
    const auto messages = messages_of(log, kSecurity);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), warning);
  }
}

TEST_F(GsdRefreshLoop, TheSameRevisionIsLoggedWithoutABuildCheck) {
  platform::LogCapture log;
  run(run_gsd_refresh_iteration(make_backend()));
  EXPECT_EQ(messages_of(log, kSecurity),
            (std::vector<std::string>{"GSD refresh: GsdChange { previous_revision: Some(4), revision: 4, changed: false }",
                                      "revocation list checked"}));
  EXPECT_EQ(steps->get(), (std::vector<std::string>{"refresh", "revocations"}));
}

TEST_F(GsdRefreshLoop, ANewRevisionChecksEveryInstallsBuildBeforeTheRevocations) {
  definitions->answer = gsd::GsdChange{4, 5, true};
  wired.hub = std::make_shared<UiEventHub>(sink);
  platform::LogCapture log;
  run(run_gsd_refresh_iteration(make_backend()));
  EXPECT_EQ(steps->get(), (std::vector<std::string>{"refresh", "identify game-i1", "identify game-i2", "revocations"}));
  // The loop's own record tells of the new revision; nothing else is announced for it.
  EXPECT_FALSE(log.has_message("game support definition updated"));
}

// The loop itself announces no install as changed, not even for the first definition to become
// active: what the page hears comes from the build check alone.
TEST_F(GsdRefreshLoop, NoRevisionHasTheLoopAnnounceInstalls) {
  const std::vector<std::pair<gsd::GsdChange, std::vector<std::string>>> cases{
      {gsd::GsdChange{std::nullopt, 3, true}, {}},
      {gsd::GsdChange{3, 4, true}, {}},
      {gsd::GsdChange{4, 4, false}, {}},
  };
  for (const auto& [change, announced] : cases) {
    definitions->answer = change;
    sink->library_changes.clear();
    run(run_gsd_refresh_iteration(make_backend()));
    std::vector<std::string> installs;
    for (const auto& [install, refs] : sink->library_changes) {
      installs.push_back(install);
      EXPECT_TRUE(refs.empty());
    }
    EXPECT_EQ(installs, announced) << change.debug();
  }
}

TEST_F(GsdRefreshLoop, RecoveryModeOnlyWaits) {
  platform::LogCapture log;
  auto fake = std::make_shared<FakeTaskClock>(1);
  spawn(run_gsd_refresh_loop(recovery_backend(runtime), fake->task_clock(fake)));
  ASSERT_TRUE(fake->wait_parked());
  EXPECT_TRUE(steps->get().empty());
  EXPECT_TRUE(log.records().empty());
  EXPECT_EQ(fake->delays(), (std::vector<std::chrono::seconds>{21'600s, 21'600s}));
}

TEST(RevocationOutcome, IsLoggedAndTurnedOffVersionsAreDeployedOnce) {
  const auto refs = [](std::vector<std::string_view> texts) {
    std::vector<manifest::RefParts> out;
    for (auto t : texts) out.push_back(store::test::ref(t));
    return out;
  };
  struct Case {
    std::string name;
    RevocationCheckResult result;
    std::vector<std::string> records;
    std::string mods;  // the `mods` field of the warning, when there is one
    int deploys;
  };
  const AppError failure{ErrorCode::Offline, "You appear to be offline", {}};
  const std::vector<Case> cases{
      {"both empty", std::optional(core::RevocationRefreshOutcome{{}, {}, 3, true}), {"revocation list checked"}, "", 0},
      {"withdrawn only", std::optional(core::RevocationRefreshOutcome{{}, refs({"ab/cd"}), 3, true}),
       {"revocation list checked", "revocations withdrawn"}, "", 0},
      {"two disabled", std::optional(core::RevocationRefreshOutcome{refs({"ab/cd", "ef/gh"}), {}, 2, true}),
       {"revocation list checked", "revoked mod versions were disabled"}, "ab/cd, ef/gh", 1},
      {"failed", std::unexpected(failure), {"revocation check failed (using the stored list): OFFLINE: You appear to be offline"}, "", 0},
      {"no check", std::optional<core::RevocationRefreshOutcome>{}, {}, "", 0},
  };
  for (const auto& c : cases) {
    platform::LogCapture log;
    // Without a runtime the backend counts each scheduled deploy as a change and starts no timer.
    auto backend = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, WiredServices{}, nullptr);
    run_revocation_check(backend, c.result);
    EXPECT_EQ(messages_of(log, kSecurity), c.records) << c.name;
    EXPECT_EQ(backend->auto_deploy().generation(), static_cast<std::uint64_t>(c.deploys)) << c.name;
    for (const auto& r : log.records()) {
      if (r.message == "revocation list checked" && c.result && *c.result) {
        ASSERT_NE(r.field("disabled"), nullptr);
        EXPECT_EQ(*r.field("disabled"), std::to_string((*c.result)->disabled.size())) << c.name;
      }
      if (r.message == "revoked mod versions were disabled") {
        EXPECT_EQ(*r.field("mods"), c.mods);
      }
    }
  }
}

}  // namespace
}  // namespace qv::backend
