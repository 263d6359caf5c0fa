// The guards of the real backend over a real library, the core's sign-in service with an
// in-memory credential store, and the telemetry sender with a recording poster.
#include <gtest/gtest.h>

#include "core_ports_fixture.hpp"
#include "install_fixture.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/settings/reporting_defaults.hpp"
#include "qv/backend/settings/settings_store.hpp"
#include "qv/backend/settings/settings_value.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../../support/memory_secret_store.hpp"
#include "qv/diagnostics/crash_report.hpp"
#include "qv/diagnostics/telemetry.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "../../support/run_awaitable.hpp"

namespace qv::backend {
namespace {
using namespace std::chrono_literals;

class RecordingPoster final : public diagnostics::TelemetrySender {
 public:
  asio::awaitable<std::expected<void, std::string>> post_telemetry_batch(const diagnostics::TelemetryBatch& batch) override {
    bodies.push_back(batch.to_json());
    co_return std::expected<void, std::string>{};
  }
  std::vector<std::string> bodies;
};

core::AuthUser user(std::string id) {
  core::AuthUser u;
  u.id = std::move(id);
  u.email = "ada@example.com";
  u.handle = "ada";
  return u;
}

class RealBackendGuards : public core::test::CorePortsTest {
 protected:
  void SetUp() override {
    CorePortsTest::SetUp();
    auto p = ports();
    p.secrets = std::make_shared<core_types::MemorySecretStore>();
    p.downloads = downloads;
    auth = std::make_shared<core::AuthService>(p);
    telemetry = std::make_shared<diagnostics::Telemetry>(poster, "install-1", "1.0.0", "stable");
    WiredServices wired;
    wired.install_id = "install-1";
    wired.ports = p;
    wired.auth = auth;
    wired.telemetry = telemetry;
    backend = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, std::move(wired), nullptr);
  }
  void TearDown() override { diagnostics::set_crash_reports_enabled(true); }

  void sign_in() {
    core::SignInResult result{user("user_1"), core::CachedToken{core_types::SecretText("at"), core_types::SecretText("rt"),
                                                                clock->time, clock->time + 1h}};
    ASSERT_TRUE(auth->complete_sign_in(std::move(result)));
  }
  void put(const std::string& key, std::string_view text) { ASSERT_TRUE(repo->put_setting(key, json::parse(text).value())); }
  static std::shared_ptr<RealBackend> recovery(bool store_failure) {
    return std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt,
                                         LibraryFailure{"library.db: file is not a database", store_failure}, nullptr);
  }

  std::shared_ptr<RecordingPoster> poster = std::make_shared<RecordingPoster>();
  std::shared_ptr<core::AuthService> auth;
  std::shared_ptr<core::test::FakeDownloads> downloads = std::make_shared<core::test::FakeDownloads>();
  std::shared_ptr<diagnostics::Telemetry> telemetry;
  std::shared_ptr<RealBackend> backend;
};

TEST_F(RealBackendGuards, RecoveryModeAnswersWithTheCauseEverywhere) {
  const AppError cause{ErrorCode::Internal, "The app couldn't open its library: library.db: file is not a database", {}};
  auto failed = recovery(true);
  EXPECT_TRUE(failed->in_recovery_mode());
  EXPECT_EQ(failed->services().error(), cause);
  EXPECT_EQ(failed->require_signed_in().error(), cause);
  EXPECT_EQ(failed->load_settings().error(), cause);
  EXPECT_FALSE(failed->game_crash_consent());
  EXPECT_TRUE(failed->check_reset_allowed());
  // The reset is for a library that did not open; not for other wiring failures, nor an open one.
  const AppError refused{ErrorCode::Validation, "The library can only be reset in recovery mode.", {}};
  EXPECT_EQ(recovery(false)->check_reset_allowed().error(), refused);
  EXPECT_EQ(backend->check_reset_allowed().error(), refused);
  // The crash-report switch follows the settings even in recovery mode.
  Settings off = default_settings();
  off.crash_reports = false;
  failed->apply_reporting_consent(off);
  EXPECT_FALSE(diagnostics::crash_reports_enabled());
}

TEST_F(RealBackendGuards, SignedInChecksApplyTheSessionLimitsFirst) {
  const AppError not_signed_in{ErrorCode::NotSignedIn, "Sign in to Quorvel to do this.", {}};
  EXPECT_EQ(backend->require_signed_in().error(), not_signed_in);
  sign_in();
  EXPECT_TRUE(backend->require_signed_in());
  auth->set_state(core::session_state::NeedsProfile{user("user_1")});
  EXPECT_EQ(backend->require_signed_in().error(), not_signed_in);
  auth->set_state(core::session_state::SignedIn{user("user_1")});
  clock->time += 24h * 400;  // past every limit of the stored session
  EXPECT_EQ(backend->require_signed_in().error(), not_signed_in);
  EXPECT_TRUE(std::holds_alternative<core::session_state::Expired>(auth->state()));
}

TEST_F(RealBackendGuards, SettingsFallBackToTheWholeDefaultsTable) {
  auto absent = backend->load_settings();
  ASSERT_TRUE(absent);
  EXPECT_EQ(*absent, default_settings());
  EXPECT_FALSE(absent->game_crash_reports);

  Settings mine = default_settings();
  mine.language = "de";
  mine.download_concurrency = 5;
  ASSERT_TRUE(repo->put_setting(kSettingsKey, mine.to_value()));
  EXPECT_EQ(backend->load_settings().value(), mine);

  put(kSettingsKey, R"({"language": "de", "telemetry": false})");  // required keys missing
  EXPECT_EQ(backend->load_settings().value(), default_settings());
}

TEST_F(RealBackendGuards, GameCrashReportsFollowTheAccountsConsentNotTheStoredFlag) {
  Settings stored = default_settings();
  stored.game_crash_reports = true;
  ASSERT_TRUE(repo->put_setting(kSettingsKey, stored.to_value()));
  EXPECT_FALSE(backend->load_settings()->game_crash_reports);  // signed out

  sign_in();
  EXPECT_TRUE(backend->load_settings()->game_crash_reports);  // never chosen: consent by default
  EXPECT_EQ(backend->game_crash_consent(), (GameCrashConsent{"user_1", "default"}));
  put("app.gameCrashReports.user_1", "null");
  EXPECT_FALSE(backend->load_settings()->game_crash_reports);
  EXPECT_FALSE(backend->game_crash_consent());
  put("app.gameCrashReports.user_1", R"("c-2")");
  EXPECT_EQ(backend->game_crash_consent(), (GameCrashConsent{"user_1", "c-2"}));
  // Offline grace reads the consent too.
  auth->set_state(core::session_state::OfflineGrace{user("user_1"), clock->time + 1h});
  EXPECT_TRUE(backend->load_settings()->game_crash_reports);
}

TEST_F(RealBackendGuards, AUserWhoSwitchedReportingOffAfterTheMigrationSendsNothing) {
  apply_reporting_defaults_at_start(*repo);  // the first start: the migration has run
  Settings off = default_settings();
  off.telemetry = false;
  off.crash_reports = false;
  ASSERT_TRUE(repo->put_setting(kSettingsKey, off.to_value()));
  telemetry->set_enabled(true);
  telemetry->record("before", std::nullopt, std::nullopt, {});
  ASSERT_EQ(telemetry->queued_count(), 1u);

  apply_reporting_defaults_at_start(*repo);
  auto settings = backend->load_settings();
  ASSERT_TRUE(settings);
  EXPECT_FALSE(settings->telemetry);
  EXPECT_FALSE(settings->crash_reports);
  backend->apply_reporting_consent(*settings);
  EXPECT_FALSE(diagnostics::crash_reports_enabled());
  EXPECT_FALSE(telemetry->is_enabled());
  EXPECT_EQ(telemetry->queued_count(), 0u);  // switching off drops what was queued
  telemetry->record("after", std::nullopt, std::nullopt, {});
  ASSERT_TRUE(qv::testing::run_awaitable(telemetry->flush()));
  EXPECT_TRUE(poster->bodies.empty());

  // Switched on again, the next event is sent.
  backend->apply_reporting_consent(default_settings());
  EXPECT_TRUE(diagnostics::crash_reports_enabled());
  telemetry->record("on", std::nullopt, std::nullopt, {});
  ASSERT_TRUE(qv::testing::run_awaitable(telemetry->flush()));
  EXPECT_EQ(poster->bodies.size(), 1u);
}

}  // namespace
}  // namespace qv::backend

namespace qv::backend {
namespace {

TEST_F(RealBackendGuards, TheConsentChoiceIsStoredWithTheSettings) {
  const json::JsonValue settings = default_settings().to_value();
  const std::string key = "app.gameCrashReports.user_1";
  auto stored = [&]() -> std::string {
    auto v = repo->get_setting(key).value();
    return v ? json::to_compact(*v) : "<absent>";
  };
  auto store = [&](std::optional<bool> choice, std::optional<std::string> account = std::string("user_1")) {
    ASSERT_TRUE(repo->transaction([&](core_types::LibraryRepo& tx) {
      return store_settings_with_consent(tx, settings, account, choice);
    }));
  };
  store(std::nullopt);
  EXPECT_EQ(stored(), "<absent>");
  store(true, std::nullopt);  // no account: nothing but the settings
  EXPECT_EQ(stored(), "<absent>");
  store(true);
  EXPECT_EQ(stored(), R"("default")");
  put(key, R"("c-7")");
  store(true);
  EXPECT_EQ(stored(), R"("c-7")");
  store(false);
  EXPECT_EQ(stored(), "null");
  store(true);
  const std::string fresh = stored();
  EXPECT_EQ(fresh.size(), 38u) << fresh;  // a new 36-character id in quotes
  EXPECT_EQ(fresh[15], '4');
  EXPECT_EQ(repo->get_setting(kSettingsKey).value(), settings);
}

}  // namespace
}  // namespace qv::backend

namespace qv::backend {
namespace {

TEST_F(RealBackendGuards, BusyReasonsInTheirOrder) {
  // The update gate the program set on the backend comes first, before the session.
  backend->set_app_version_gate([] { return std::unexpected(AppError{ErrorCode::Conflict, "too old", std::nullopt}); });
  EXPECT_EQ(backend->busy_reason(1), "the app is read-only until it is updated");
  backend->set_app_version_gate([]() -> std::expected<void, AppError> { return {}; });
  EXPECT_EQ(backend->busy_reason(1), "signed out");
  backend->set_app_version_gate(nullptr);
  EXPECT_EQ(backend->busy_reason(1), "signed out");
  EXPECT_EQ(recovery(true)->busy_reason(1), "signed out");
  sign_in();
  backend->running_jobs = 1;
  EXPECT_EQ(backend->busy_reason(1), std::nullopt);
  backend->running_jobs = 2;
  EXPECT_EQ(backend->busy_reason(1), "a deploy, install or update is running");
  backend->running_jobs = 0;
}

TEST_F(RealBackendGuards, TheModUpdateChoiceBecomesTheCoresMode) {
  Settings s = default_settings();
  s.mod_updates = ModUpdatesMode::auto_;
  backend->store_update_default(s);
  EXPECT_EQ(repo->get_setting("autoUpdates.mode").value(), json::JsonValue("auto"));
  platform::LogCapture log;
  recovery(true)->store_update_default(s);  // nothing to store into, nothing logged
  EXPECT_TRUE(log.records().empty());
}

}  // namespace
}  // namespace qv::backend
