// The real backend wired over a temporary data folder and a web API on 127.0.0.1: every service is
// built, access tokens reach only the web API and the definition fetch and never a log line, the
// reporting senders follow the stored consent, and recovery mode answers every operation with its
// cause and lets a damaged library be reset.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "../../store/player_library.hpp"
#include "../../store/temp_dir.hpp"
#include "../../support/loopback_server.hpp"
#include "qv/backend/backend_records.hpp"
#include "qv/backend/jobs/ui_event_hub.hpp"
#include "qv/backend/real_backend/real_backend_start.hpp"
#include "qv/backend/real_backend/token_adapters.hpp"
#include "qv/backend/real_backend/wiring_helpers.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../../support/memory_secret_store.hpp"
#include "../../support/run_awaitable.hpp"
#include "qv/diagnostics/crash_report.hpp"
#include "qv/diagnostics/telemetry.hpp"
#include "qv/diagnostics/wake_signal.hpp"
#include "qv/gsd/builtin.hpp"
#include "qv/gsd/service.hpp"
#include "qv/gsd/trust.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/net/downloads/download_queue.hpp"
#include "qv/net/sign_in/identity_client.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/time.hpp"
#include "qv/store/library_db.hpp"
#include "qv/store/moved_aside.hpp"
#include "qv/store/recovery.hpp"
#include "qv/store/store_repo.hpp"

namespace qv::backend {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kAccess = "access-secret-7f3a";
constexpr std::string_view kRefresh = "refresh-secret-91bc";

class RealBackendWiring : public ::testing::Test {
 protected:
  void SetUp() override {
    server.server.Get("/v1/echo", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      authorizations.push_back(req.get_header_value("Authorization"));
      res.set_content("{}", "application/json");
    });
    // The definition fetch: nothing newer than the definition the program carries.
    server.server.Get("/v1/games/gta6/support", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      definition_authorizations.push_back(req.get_header_value("Authorization"));
      res.status = 304;
    });
    server.server.Get("/v1/revocations", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      revocation_authorizations.push_back(req.get_header_value("Authorization"));
      res.status = 503;
    });
    server.server.Post("/v1/telemetry", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      telemetry_posts.push_back(req.get_header_value("Authorization"));
      res.status = 202;
    });
    server.server.Get("/v1/private", [this](const httplib::Request&, httplib::Response& res) {
      ++refused;
      res.status = 401;
      res.set_content(R"({"title":"Unauthorized","status":401})", "application/json");
    });
    // The identity provider: every renewal of the session is refused as unreachable would be.
    server.server.Post("/user_management/authenticate", [this](const httplib::Request&, httplib::Response& res) {
      ++renewals;
      res.status = 503;
      res.set_content("down for maintenance", "text/plain");
    });
    server.start();
  }
  void TearDown() override { server.stop(); }

  shell_core::StartupConfig config() {
    shell_core::StartupConfig c;
    c.data_dir = dir / "data";
    c.logs_dir = dir / "logs";
    c.api_base_url = "http://127.0.0.1:" + std::to_string(server.port());
    c.app_version = "1.0.0";
    return c;
  }
  RealBackendHandle start(ServiceOverrides overrides = {}) {
    WiringOptions options;
    options.secrets = std::make_shared<core_types::MemorySecretStore>();
    return start_real_backend(nullptr, config(), std::move(overrides), runtime, options);
  }
  std::size_t telemetry_count() {
    std::lock_guard lock(mutex);
    return telemetry_posts.size();
  }

  store::test::TempDir dir;
  testing::LoopbackServer server;
  std::mutex mutex;
  std::vector<std::string> authorizations;
  std::vector<std::string> telemetry_posts;
  std::vector<std::string> revocation_authorizations;
  std::vector<std::string> definition_authorizations;
  std::atomic<int> refused{0};   // answers 401 to "/v1/private"
  std::atomic<int> renewals{0};  // token renewals at the identity provider
  platform::Runtime runtime{1, 2};

  // Signs "ada" in with the test's tokens, fresh for an hour.
  static bool sign_in(const WiredServices& w) {
    core::AuthUser user;
    user.id = "user_1";
    user.handle = "ada";
    const auto now = platform::now();
    return w.auth->complete_sign_in(core::SignInResult{
        user, core::CachedToken{core_types::SecretText(std::string(kAccess)), core_types::SecretText(std::string(kRefresh)),
                                now, now + 1h}}).has_value();
  }
};

TEST_F(RealBackendWiring, EveryServiceIsWiredOverTheOpenLibrary) {
  auto backend = start();
  ASSERT_FALSE(backend->in_recovery_mode()) << backend->services().error().message;
  const WiredServices& w = backend->services()->get();
  EXPECT_TRUE(w.platform && w.downloads && w.uploads && w.definitions && w.games && w.identity);
  EXPECT_TRUE(w.telemetry && w.crash_uploader && w.usage && w.auth && w.install && w.library_service && w.deploy &&
              w.updates);
  const core::CorePorts& p = w.ports;
  EXPECT_TRUE(p.repo && p.deploy && p.archive && p.api && p.downloads && p.game_host && p.game && p.gsd && p.volumes &&
              p.secrets && p.identity && p.events && p.clock && p.ids);
  EXPECT_EQ(p.downloads, std::static_pointer_cast<core::DownloadQueue>(w.downloads));
  EXPECT_EQ(p.events, std::static_pointer_cast<core::CoreEventSink>(w.hub));
  EXPECT_EQ(w.auth_cell->get(), w.auth);
  // Definitions keep their replay guard in "gsd/keylist.json"; revocation lists have one of their
  // own, in memory for the run: a key list the definitions accepted never refuses a list.
  EXPECT_EQ(w.definitions->trust().chain()->path, config().data_dir / "gsd" / "keylist.json");
  EXPECT_NE(w.platform->trust().chain(), w.definitions->trust().chain());
  EXPECT_FALSE(w.platform->trust().chain()->path);
  gsd::note_accepted_key_list(*w.definitions->trust().chain(), "2099-01-01T00:00:00Z");
  EXPECT_TRUE(w.definitions->trust().newest_key_list_time());
  EXPECT_FALSE(w.platform->trust().newest_key_list_time());
  EXPECT_FALSE(w.telemetry->is_enabled());  // until the consent is applied
  EXPECT_FALSE(backend->is_demo());
  // The download list needs an account, like every download control.
  EXPECT_EQ(platform::run_sync(runtime, backend->downloads_list()).error().code, ErrorCode::NotSignedIn);
}

// The wiring's own log records of one level that begin with a text.
std::size_t wiring_records(const platform::LogCapture& log, platform::LogLevel level, std::string_view start) {
  std::size_t n = 0;
  for (const auto& r : log.records()) {
    if (r.target == "qv_app::backend::real::wiring" && r.level == level && r.message.starts_with(start)) ++n;
  }
  return n;
}

// A first start with nothing fetched yet: the definitions are trusted under the production root
// built into the program alone, so the definition the program carries, signed under the
// development key, is not used (the wiring says so at debug level), nothing is active and a game
// folder can't be added until a definition is fetched.
TEST_F(RealBackendWiring, AFirstStartWithNothingFetchedHasNoDefinition) {
  platform::LogCapture log;
  auto backend = start();
  ASSERT_FALSE(backend->in_recovery_mode()) << backend->services().error().message;
  const WiredServices& w = backend->services()->get();
  const gsd::RootKeySettings built = gsd::built_in_root_keys();
  for (const gsd::TrustedKeys* trust : {&w.definitions->trust(), &w.platform->trust()}) {
    std::vector<std::string> roots;
    for (const auto& [id, key] : trust->roots()) roots.push_back(id);
    EXPECT_EQ(roots, built.production ? std::vector<std::string>{built.production->key_id} : std::vector<std::string>{});
  }
  EXPECT_EQ(wiring_records(log, platform::LogLevel::debug,
                           "bundled GSD not used: the signing key list is not signed by a trusted root key"),
            1u);
  auto active = gsd::gsd_snapshot(*w.definitions);
  ASSERT_FALSE(active);
  EXPECT_EQ(active.error().message(), "no GSD available for `gta6` (stable) and no cached copy");
  const fs::path game = dir / "Grand Theft Auto VI";
  fs::create_directories(game);
  std::ofstream(game / "GTA6.exe") << "MZ not a real game\n";
  auto added = platform::run_sync(runtime, backend->games_add(game.string()));
  ASSERT_FALSE(added);
  EXPECT_NE(added.error().message.find("game support definition not loaded"), std::string::npos)
      << added.error().message;
  EXPECT_FALSE(fs::exists(config().data_dir / "gsd" / "gta6.stable.json"));
}

TEST_F(RealBackendWiring, TheBuiltInDefinitionIsOfferedAndItsRefusalsLoggedByTheWiring) {
  platform::LogCapture log;
  auto backend = start();
  ASSERT_FALSE(backend->in_recovery_mode());
  // The copy the program carries is signed under the development key, which the wiring's trust
  // does not hold: refused at start.
  EXPECT_EQ(wiring_records(log, platform::LogLevel::debug, "bundled GSD not used: "), 1u);
  gsd::GsdService& definitions = *backend->services()->get().definitions;
  // An envelope whose revision is not its body's is refused too.
  const std::string revision = "\"revision\": 3";
  std::string other(gsd::builtin_gsd_envelope());
  ASSERT_NE(other.find(revision), std::string::npos);
  other.replace(other.find(revision), revision.size(), "\"revision\": 4");
  offer_bundled_gsd(definitions, other);
  EXPECT_EQ(wiring_records(log, platform::LogLevel::debug, "bundled GSD not used: "), 2u);
  offer_bundled_gsd(definitions, "{");
  EXPECT_EQ(wiring_records(log, platform::LogLevel::warn, "bundled GSD unreadable: "), 1u);
}

TEST_F(RealBackendWiring, TheSignInModuleCallsTheWebApiOverTheIdentityTransport) {
  auto backend = start();
  ASSERT_FALSE(backend->in_recovery_mode());
  const WiredServices& w = backend->services()->get();
  const net::ApiClient fixed = w.identity->platform_client_with_token(core_types::SecretText("t"));
  EXPECT_NE(fixed.http().http, w.platform->client().http().http);
  // The identity transport follows no redirect; the web API's own client follows them.
  EXPECT_EQ(fixed.http().http->options().redirects, platform::http::Redirects::none);
  EXPECT_EQ(w.platform->client().http().http->options().redirects, platform::http::Redirects::any);
  EXPECT_EQ(fixed.config().install_id, w.install_id);
  // Its requests still carry the web API's headers and reach it.
  ASSERT_TRUE(platform::run_sync(runtime, fixed.send("GET", "/v1/echo", true)));
  std::lock_guard lock(mutex);
  EXPECT_EQ(authorizations.back(), "Bearer t");
}

TEST_F(RealBackendWiring, TheAccessTokenGoesToTheWebApiAndTheDefinitionFetchButNeverToTheLog) {
  platform::LogCapture log;
  auto backend = start();
  ASSERT_FALSE(backend->in_recovery_mode());
  const WiredServices& w = backend->services()->get();
  const net::ApiClient& api = w.platform->client();
  // The definition port as wired: its refresh asks the session for the token. (Nothing is active,
  // so the fake's "not modified" answers the refresh with "no definition available".)
  auto refresh_definition = [&] { (void)platform::run_sync(runtime, w.ports.gsd->refresh()); };

  // Signed out: no bearer token.
  ASSERT_TRUE(platform::run_sync(runtime, api.send("GET", "/v1/echo", false)));
  refresh_definition();

  ASSERT_TRUE(sign_in(w));
  ASSERT_TRUE(platform::run_sync(runtime, api.send("GET", "/v1/echo", true)));
  refresh_definition();

  // The reporting senders post through the same HTTP client without the user's token.
  w.telemetry->set_enabled(true);
  w.telemetry->record("app_start", std::nullopt, std::nullopt, {});
  ASSERT_TRUE(qv::testing::run_awaitable(w.telemetry->flush()));

  std::lock_guard lock(mutex);
  ASSERT_EQ(authorizations.size(), 2u);
  EXPECT_EQ(authorizations[0], "");
  EXPECT_EQ(authorizations[1], "Bearer " + std::string(kAccess));
  EXPECT_EQ(definition_authorizations, (std::vector<std::string>{"", "Bearer " + std::string(kAccess)}));
  ASSERT_EQ(telemetry_posts.size(), 1u);
  EXPECT_EQ(telemetry_posts[0], "");
  EXPECT_FALSE(log.contains(kAccess));
  EXPECT_FALSE(log.contains(kRefresh));
}

TEST_F(RealBackendWiring, ARefusedTokenIsNotSentAgainWhenTheRenewalFails) {
  // The identity provider at the loopback server is out of service: the renewal ends in offline
  // grace.
  ServiceOverrides overrides;
  overrides.identity_api_base = "http://127.0.0.1:" + std::to_string(server.port());
  auto backend = start(overrides);
  ASSERT_FALSE(backend->in_recovery_mode());
  const WiredServices& w = backend->services()->get();
  ASSERT_TRUE(sign_in(w));

  auto answer = platform::run_sync(runtime, w.platform->client().send("GET", "/v1/private", true));
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().is<net::net_error::NotSignedIn>()) << answer.error().message();
  EXPECT_EQ(refused.load(), 1);  // the refused token went out once
  EXPECT_GE(renewals.load(), 1);
  EXPECT_TRUE(std::holds_alternative<core::session_state::OfflineGrace>(w.auth->state()));
}

// The revocation list goes with the session's current access token, as every web API request
// does: a token past its renewal point is renewed first, and when the renewal fails (the identity
// provider here answers 503) the list is asked for without a token. A 401 would not be renewed.
// The services are wired without the backend around them: its reactions to a sign-in (the
// definition channel, the mature-content switch) ask for the token themselves.
TEST_F(RealBackendWiring, TheRevocationListGoesWithTheSessionsCurrentToken) {
  WiringOptions options;
  options.secrets = std::make_shared<core_types::MemorySecretStore>();
  ServiceOverrides overrides;
  overrides.identity_api_base = "http://127.0.0.1:" + std::to_string(server.port());
  auto wired = wire_real_backend(nullptr, config(), overrides, runtime, options);
  ASSERT_TRUE(wired) << wired.error().cause();
  const WiredServices& w = *wired;
  w.auth->mark_restored();
  struct Case {
    std::string name;
    std::chrono::seconds issued_ago, expires_in;
    std::string sent;
    bool renewed;
  };
  const std::vector<Case> cases = {
      {"a fresh token", 0s, 3600s, "Bearer " + std::string(kAccess), false},
      {"a token past its renewal point", 3300s, 300s, "", true},
      {"an expired token", 3900s, -300s, "", true},
  };
  for (const auto& c : cases) {
    const auto now = platform::now();
    ASSERT_TRUE(w.auth->complete_sign_in(core::SignInResult{
        core::AuthUser{"user_1", "ada@example.com", "ada", std::nullopt, std::nullopt, {}},
        core::CachedToken{core_types::SecretText(std::string(kAccess)), core_types::SecretText(std::string(kRefresh)),
                          now - c.issued_ago, now + c.expires_in}}));
    const int renewals_before = renewals.load();
    auto fetched = platform::run_sync(runtime, w.platform->revocations(std::nullopt));
    EXPECT_FALSE(fetched) << c.name;
    EXPECT_EQ(renewals.load() > renewals_before, c.renewed) << c.name;
    std::lock_guard lock(mutex);
    ASSERT_FALSE(revocation_authorizations.empty()) << c.name;
    EXPECT_EQ(revocation_authorizations.back(), c.sent) << c.name;
  }
}

TEST_F(RealBackendWiring, TheDefaultsMigrationSwitchesReportingOnOnceAndTheStoredConsentRulesAfter) {
  {
    // A library from before the migration whose user switched both reports off: the migration
    // switches them on, once.
    auto opened = store::restore_library_db(config().data_dir / "library.db");
    ASSERT_TRUE(opened);
    store::StoreRepo repo(opened->db);
    json::Object stored = *default_settings().to_value().as_object();
    stored.insert_or_assign("telemetry", json::JsonValue(false));
    stored.insert_or_assign("crashReports", json::JsonValue(false));
    stored.insert_or_assign("language", json::JsonValue("de"));
    ASSERT_TRUE(repo.put_setting(kSettingsKey, json::JsonValue(std::move(stored))));
  }
  auto backend = start();
  ASSERT_FALSE(backend->in_recovery_mode());
  const WiredServices& w = backend->services()->get();
  EXPECT_EQ(w.ports.repo->get_setting("app.reportingDefaults").value(), json::JsonValue(std::uint64_t{1}));

  Settings settings = backend->load_settings().value();
  EXPECT_TRUE(settings.telemetry);
  EXPECT_TRUE(settings.crash_reports);
  EXPECT_EQ(settings.language, "de");
  settings.telemetry = false;
  settings.crash_reports = false;
  backend->apply_reporting_consent(settings);
  EXPECT_FALSE(diagnostics::crash_reports_enabled());
  w.telemetry->record("app_start", std::nullopt, std::nullopt, {});
  (void)qv::testing::run_awaitable(w.telemetry->flush());
  EXPECT_EQ(telemetry_count(), 0u);

  // Switched on, events go out; switched off again, the next send carries nothing.
  settings.telemetry = true;
  settings.crash_reports = true;
  backend->apply_reporting_consent(settings);
  EXPECT_TRUE(diagnostics::crash_reports_enabled());
  w.telemetry->record("app_start", std::nullopt, std::nullopt, {});
  ASSERT_TRUE(qv::testing::run_awaitable(w.telemetry->flush()));
  EXPECT_EQ(telemetry_count(), 1u);
  w.telemetry->record("deploy", std::nullopt, std::nullopt, {});
  settings.telemetry = false;
  backend->apply_reporting_consent(settings);
  (void)qv::testing::run_awaitable(w.telemetry->flush());
  EXPECT_EQ(telemetry_count(), 1u);
  diagnostics::set_crash_reports_enabled(true);
}

TEST_F(RealBackendWiring, ASignInChangeWakesTheBackendAndRunsItsTasks) {
  auto backend = start();
  ASSERT_FALSE(backend->in_recovery_mode());
  int runs = 0;
  backend->add_auth_change_task([&runs](const RealBackendHandle& self) {
    EXPECT_FALSE(self->in_recovery_mode());
    ++runs;
  });
  EXPECT_FALSE(backend->game_crash_upload_signal()->pending());
  backend->services()->get().hub->forward_core_event(core::AuthChanged{core::session_state::SignedOut{}});
  EXPECT_TRUE(backend->game_crash_upload_signal()->pending());
  EXPECT_EQ(runs, 1);
}

TEST_F(RealBackendWiring, TheStagingRootOverrideIsTheDataFolderOfEveryGame) {
  WiringOptions options;
  options.secrets = std::make_shared<core_types::MemorySecretStore>();
  ServiceOverrides overrides;
  overrides.staging_root = (dir / "staging").string();
  auto backend = start_real_backend(nullptr, config(), overrides, runtime, options);
  ASSERT_FALSE(backend->in_recovery_mode());
  const auto& host = backend->services()->get().ports.game_host;
  EXPECT_EQ(host->data_dir("/games/one"), dir / "staging");
  EXPECT_EQ(host->data_dir("/mnt/other/game"), dir / "staging");
}

TEST_F(RealBackendWiring, TheStoredTransferLimitsReachTheManagers) {
  {
    auto opened = store::restore_library_db(config().data_dir / "library.db");
    ASSERT_TRUE(opened);
    store::StoreRepo repo(opened->db);
    Settings s = default_settings();
    s.download_concurrency = 0;
    s.upload_bandwidth_kbps = 2;
    ASSERT_TRUE(repo.put_setting(kSettingsKey, s.to_value()));
  }
  TransferLimits limits;
  WiringOptions options;
  options.secrets = std::make_shared<core_types::MemorySecretStore>();
  options.limits = &limits;
  auto wired = wire_real_backend(nullptr, config(), ServiceOverrides{}, runtime, options);
  ASSERT_TRUE(wired) << wired.error().cause();
  EXPECT_EQ(limits.download_concurrency, 1u);
  EXPECT_EQ(limits.upload_bytes_per_second, 2048u);
}

// A library.db and its only snapshot that no longer read.
void damage_library(const fs::path& data) {
  {
    auto opened = store::restore_library_db(data / "library.db");
    ASSERT_TRUE(opened);
    store::test::add_install_row(*opened->db);
    ASSERT_TRUE(store::write_library_snapshot(*opened->db, std::chrono::seconds(0)));
  }
  const auto snapshots = store::list_snapshots(data / "library.db");
  ASSERT_EQ(snapshots.size(), 1u);
  store::test::write_file(snapshots[0].path, std::string(4096, 'y'));
  for (const char* name : {"library.db", "library.db-wal", "library.db-shm"}) fs::remove(data / name);
  store::test::write_file(data / "library.db", std::string(8192, 'z'));
}

TEST_F(RealBackendWiring, RecoveryModeAnswersEveryLibraryOperationWithItsCauseAndResetsTheLibrary) {
  damage_library(config().data_dir);
  auto backend = start();
  ASSERT_TRUE(backend->in_recovery_mode());
  const std::string cause = backend->services().error().message;
  EXPECT_TRUE(cause.starts_with("The app couldn't open its library: library.db: ")) << cause;
  auto expect_cause = [&](const AppError& error) {
    EXPECT_EQ(error.code, ErrorCode::Internal);
    EXPECT_EQ(error.message, cause);
  };
  expect_cause(platform::run_sync(runtime, backend->settings_get()).error());
  expect_cause(platform::run_sync(runtime, backend->downloads_list()).error());
  expect_cause(platform::run_sync(runtime, backend->mods_list(ModsQuery{})).error());
  expect_cause(platform::run_sync(runtime, backend->profiles_list()).error());
  expect_cause(platform::run_sync(runtime, backend->games_staging_check("g1", "/tmp/x")).error());
  platform::run_sync(runtime, backend->start_background());  // nothing starts

  ASSERT_TRUE(platform::run_sync(runtime, backend->library_reset()));
  EXPECT_FALSE(fs::exists(config().data_dir / "library.db"));
  bool moved_aside = false;
  for (const auto& entry : fs::directory_iterator(config().data_dir)) {
    if (entry.path().filename().string().starts_with("library.db.reset-")) moved_aside = true;
  }
  EXPECT_TRUE(moved_aside);

  // The next start opens a new library.
  auto next = start();
  EXPECT_FALSE(next->in_recovery_mode());
}

TEST_F(RealBackendWiring, AResetIsRefusedOutsideADamagedLibrary) {
  const AppError refused{ErrorCode::Validation, "The library can only be reset in recovery mode.", std::nullopt};
  {
    auto open = start();
    ASSERT_FALSE(open->in_recovery_mode());
    EXPECT_EQ(platform::run_sync(runtime, open->library_reset()).error(), refused);
    EXPECT_TRUE(fs::exists(config().data_dir / "library.db"));
  }
  // A start that failed on something other than library.db keeps the library it opened: neither
  // the health report nor the reset makes it look damaged, and it is not set aside.
  auto unparsable = config();
  unparsable.api_base_url = "no scheme";
  WiringOptions options;
  options.secrets = std::make_shared<core_types::MemorySecretStore>();
  auto failed = start_real_backend(nullptr, unparsable, ServiceOverrides{}, runtime, options);
  ASSERT_TRUE(failed->in_recovery_mode());
  ASSERT_FALSE(failed->library_failure()->store_failure);
  EXPECT_EQ(platform::run_sync(runtime, failed->library_health()).value(), LibraryHealth{LibraryHealthOk{}});
  EXPECT_EQ(platform::run_sync(runtime, failed->library_reset()).error(), refused);
  EXPECT_TRUE(fs::exists(config().data_dir / "library.db"));
  EXPECT_TRUE(store::list_moved_aside_copies(config().data_dir / "library.db", "reset").empty());

  store::test::write_file(dir / "file", "x");
  auto config_under_file = config();
  config_under_file.data_dir = dir / "file" / "data";
  auto unreachable = start_real_backend(nullptr, config_under_file, ServiceOverrides{}, runtime, options);
  ASSERT_TRUE(unreachable->in_recovery_mode());
  EXPECT_EQ(platform::run_sync(runtime, unreachable->library_reset()).error(), refused);
}

}  // namespace
}  // namespace qv::backend
