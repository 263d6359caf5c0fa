// The settings commands through the dispatcher, over a real backend started on a temporary data
// folder (a real library.db), the web API as a fake on 127.0.0.1 and the in-memory credential
// store. Replies are compared as the page receives them.
#include "qv/commands/settings/settings_commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "dispatch_call.hpp"
#include "../../net/fake_web_api.hpp"
#include "../../store/temp_dir.hpp"
#include "qv/backend/real_backend/real_backend_start.hpp"
#include "qv/commands/backend_event_sink.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../../support/memory_secret_store.hpp"
#include "qv/net/downloads/download_queue.hpp"
#include "qv/net/uploads/upload_manager.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "signed_in_user.hpp"

namespace qv::commands {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kDefaultsSignedOut =
    R"({"theme":"light","reducedTransparency":false,"language":"en","downloadConcurrency":3,"modUpdates":"notify",)"
    R"("appChannel":"stable","telemetry":true,"crashReports":true,"gameCrashReports":false,"showNsfw":false,)"
    R"("unblurNsfwThumbnails":false,"closeToTray":false,"osNotifications":true,"downloadBandwidthKbps":null,)"
    R"("uploadBandwidthKbps":null,"keepPreviousVersions":1,"autoDeploy":true})";

class NoEvents final : public EventSink {
 public:
  void emit(std::string_view, json::JsonValue) override {}
};

using SettingsAnswer = test_calls::CallAnswer;

class SettingsCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config.data_dir = dir.path() / "data";
    config.logs_dir = dir.path() / "data" / "logs";
    config.api_base_url = api.base_url();
    config.app_version = "1.0.0";
    backend::WiringOptions options;
    options.secrets = std::make_shared<core_types::MemorySecretStore>();
    backend = backend::start_real_backend(backend_event_sink(std::make_shared<NoEvents>()), config, {}, runtime, options);
    ASSERT_FALSE(backend->in_recovery_mode()) << backend->services().error().message;
    state = std::make_unique<AppState>(config, backend);
    CommandTable table;
    add_settings_commands(table, *state);
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
  }
  void TearDown() override { runtime.stop(); }

  SettingsAnswer call(std::string_view name, std::string_view args = "{}") {
    return test_calls::dispatch_for_answer(*dispatcher, name, args);
  }
  SettingsAnswer patch(std::string_view patch_text) { return call("settings_set", fmt::format(R"({{"patch":{}}})", patch_text)); }

  core_types::LibraryRepo& repo() { return *backend->services()->get().ports.repo; }
  core::AuthService& auth() { return *backend->services()->get().auth; }
  std::string stored(const std::string& key) {
    auto value = repo().get_setting(key);
    if (!value) return "<error>";
    return *value ? json::to_compact(**value) : "<absent>";
  }
  void put(const std::string& key, std::string_view value_text) { ASSERT_TRUE(repo().put_setting(key, *json::parse(value_text))); }
  void sign_in() {
    ASSERT_TRUE(auth().complete_sign_in(test_accounts::ada_signed_in(platform::now(), "at-1", "rt-1")));
  }
  void offline_grace() {
    auth().set_state(core::session_state::OfflineGrace{
        test_accounts::ada(), platform::now() + 1h});
  }
  static std::string error(std::string_view code, std::string_view message) {
    std::string out = fmt::format(R"({{"code":"{}","message":)", code);
    json::write_string(message, out);
    return out + "}";
  }
  // The member of the answer's record.
  static std::string member(const SettingsAnswer& answer, std::string_view key) {
    auto parsed = json::parse(answer.text);
    const json::JsonValue* value = parsed ? parsed->find(key) : nullptr;
    return value ? json::to_compact(*value) : "<none>";
  }

  store::test::TempDir dir;
  platform::Runtime runtime{2, 4};
  net::testing::FakeWebApi api;
  shell_core::StartupConfig config;
  backend::RealBackendHandle backend;
  std::unique_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
};

TEST_F(SettingsCommandsTest, DefaultsTheAccountsConsentAndTheLibrarysKeptVersions) {
  EXPECT_EQ(call("settings_get").text, kDefaultsSignedOut);
  EXPECT_EQ(stored("app.settings"), "<absent>");  // reading writes nothing
  // Signed in without a consent of its own, the account sends game crash reports.
  sign_in();
  EXPECT_EQ(member(call("settings_get"), "gameCrashReports"), "true");
  put("app.gameCrashReports.user_1", "null");
  EXPECT_EQ(member(call("settings_get"), "gameCrashReports"), "false");

  // The count the library keeps in force is reported, not the record's copy.
  struct Case {
    std::string_view stored;
    std::string_view reported;
  } cases[] = {{"9", "5"}, {"2", "2"}, {R"("3")", "1"}, {"-1", "1"}, {"2.5", "1"}, {"null", "1"}};
  for (const auto& c : cases) {
    put("library.keepPreviousVersions", c.stored);
    EXPECT_EQ(member(call("settings_get"), "keepPreviousVersions"), c.reported) << c.stored;
  }

  // A stored record that does not read (a capital D) gives the defaults as a whole.
  put("app.settings", R"({"theme":"Dark","reducedTransparency":true,"language":"de"})");
  put("library.keepPreviousVersions", "1");
  const auto fallback = call("settings_get");
  EXPECT_EQ(member(fallback, "theme"), R"("light")");
  EXPECT_EQ(member(fallback, "reducedTransparency"), "false");
  EXPECT_EQ(member(fallback, "language"), R"("en")");
}

TEST_F(SettingsCommandsTest, ChecksRefuseBeforeAnythingIsStored) {
  struct Case {
    std::string_view patch;
    std::string_view message;  // empty: accepted
  } cases[] = {
      {R"({"language":" pt-BR "})", ""},
      {R"({"language":"en_US"})", R"(Language must be a BCP 47 tag such as "en" or "pt-BR".)"},
      {R"({"language":"abcdefghijklmnop"})", ""},
      {R"({"language":"abcdefghijklmnopq"})", R"(Language must be a BCP 47 tag such as "en" or "pt-BR".)"},
      {R"({"language":"   "})", R"(Language must be a BCP 47 tag such as "en" or "pt-BR".)"},
      {R"({"language":"fr-é"})", R"(Language must be a BCP 47 tag such as "en" or "pt-BR".)"},
      {R"({"downloadConcurrency":0})", "Concurrent downloads must be between 1 and 8."},
      {R"({"downloadConcurrency":9})", "Concurrent downloads must be between 1 and 8."},
      {R"({"downloadBandwidthKbps":63})", "The download speed limit must be between 64 KiB/s and 10 GiB/s."},
      {R"({"downloadBandwidthKbps":10485761})", "The download speed limit must be between 64 KiB/s and 10 GiB/s."},
      {R"({"uploadBandwidthKbps":63})", "The upload speed limit must be between 64 KiB/s and 10 GiB/s."},
      {R"({"keepPreviousVersions":6})", "Keep between 0 and 5 previous versions."},
      // The count is read as an unsigned 8-bit number: the largest one still reaches the check.
      {R"({"keepPreviousVersions":255})", "Keep between 0 and 5 previous versions."},
      // The first refused key in check order is the one reported.
      {R"({"downloadConcurrency":0,"language":""})", R"(Language must be a BCP 47 tag such as "en" or "pt-BR".)"},
      // A refused value comes before the missing account.
      {R"({"gameCrashReports":true,"language":""})", R"(Language must be a BCP 47 tag such as "en" or "pt-BR".)"},
      {R"({"gameCrashReports":false})", "Sign in to Quorvel to do this."},
  };
  for (const auto& c : cases) {
    const std::string before = stored("app.settings");
    const auto answer = patch(c.patch);
    if (c.message.empty()) {
      EXPECT_TRUE(answer.ok) << c.patch << " " << answer.text;
      continue;
    }
    const std::string_view code = c.message.starts_with("Sign in") ? "NOT_SIGNED_IN" : "VALIDATION";
    EXPECT_EQ(answer.text, error(code, c.message)) << c.patch;
    EXPECT_EQ(stored("app.settings"), before) << c.patch;
  }
  EXPECT_EQ(member(call("settings_get"), "language"), R"("abcdefghijklmnop")");
  EXPECT_EQ(stored("app.gameCrashReports.user_1"), "<absent>");

  // Values the argument reader refuses never reach the checks.
  for (std::string_view bad : {R"({"downloadConcurrency":2.5})", R"({"downloadConcurrency":-1})",
                               R"({"keepPreviousVersions":256})", R"({"keepPreviousVersions":1000})",
                               R"({"keepPreviousVersions":-1})", R"({"theme":"Dark"})", R"("light")"}) {
    const auto answer = patch(bad);
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.text.starts_with("invalid args `patch` for command `settings_set`: ")) << bad << " " << answer.text;
  }
  EXPECT_EQ(call("settings_set", "{}").text,
            "invalid args `patch` for command `settings_set`: command settings_set missing required key patch");
}

TEST_F(SettingsCommandsTest, APatchIsStoredWholeAndPutToWorkAtOnce) {
  put("app.settings", R"({"theme":"dark","reducedTransparency":false,"language":"de","downloadConcurrency":3,)"
                      R"("modUpdates":"auto","appChannel":"stable","telemetry":true,"crashReports":true,"showNsfw":false,)"
                      R"("closeToTray":false,"downloadBandwidthKbps":128,"extra":1})");
  const auto answer = patch(R"({"downloadConcurrency":2,"closeToTray":true,"osNotifications":false,"theme":null})");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text,
            R"({"theme":"dark","reducedTransparency":false,"language":"de","downloadConcurrency":2,"modUpdates":"auto",)"
            R"("appChannel":"stable","telemetry":true,"crashReports":true,"gameCrashReports":false,"showNsfw":false,)"
            R"("unblurNsfwThumbnails":false,"closeToTray":true,"osNotifications":false,"downloadBandwidthKbps":128,)"
            R"("uploadBandwidthKbps":null,"keepPreviousVersions":1,"autoDeploy":true})");
  // Stored with the same 17 keys, the unknown one dropped.
  auto record = json::parse(stored("app.settings"));
  ASSERT_TRUE(record && record->as_object());
  EXPECT_EQ(record->as_object()->size(), 17u);
  EXPECT_FALSE(record->find("extra"));
  // The limits of the whole record, not only the patched key, are in force.
  const auto& services = backend->services()->get();
  EXPECT_EQ(services.downloads->limiter().rate(), 131'072u);
  EXPECT_EQ(services.uploads->limiter()->rate(), 0u);
  EXPECT_EQ(stored("autoUpdates.mode"), R"("auto")");
  // The window's switches reach the application state.
  EXPECT_TRUE(state->close_to_tray());
  EXPECT_FALSE(state->os_notifications());

  // null lifts a limit; a number sets it.
  ASSERT_TRUE(patch(R"({"downloadBandwidthKbps":null,"uploadBandwidthKbps":64})").ok);
  EXPECT_EQ(services.downloads->limiter().rate(), 0u);
  EXPECT_EQ(services.uploads->limiter()->rate(), 65'536u);
  EXPECT_EQ(member(call("settings_get"), "downloadBandwidthKbps"), "null");

  // The kept versions go to the library's own setting as well as to the record.
  EXPECT_EQ(member(patch(R"({"keepPreviousVersions":0})"), "keepPreviousVersions"), "0");
  EXPECT_EQ(stored("library.keepPreviousVersions"), "0");
  EXPECT_EQ(json::to_compact(*json::parse(stored("app.settings"))->find("keepPreviousVersions")), "0");
}

TEST_F(SettingsCommandsTest, GameCrashConsentIsKeptPerAccount) {
  sign_in();
  ASSERT_TRUE(patch(R"({"gameCrashReports":true})").ok);
  EXPECT_EQ(stored("app.gameCrashReports.user_1"), R"("default")");
  // On again keeps the consent; off writes null; on after that is a new version-4 UUID.
  ASSERT_TRUE(patch(R"({"gameCrashReports":true})").ok);
  EXPECT_EQ(stored("app.gameCrashReports.user_1"), R"("default")");
  const auto off = patch(R"({"gameCrashReports":false})");
  EXPECT_EQ(member(off, "gameCrashReports"), "false");
  EXPECT_EQ(stored("app.gameCrashReports.user_1"), "null");
  ASSERT_TRUE(patch(R"({"gameCrashReports":true})").ok);
  const std::string id = stored("app.gameCrashReports.user_1");
  ASSERT_EQ(id.size(), 38u) << id;  // 36 characters in quotation marks
  EXPECT_EQ(id[15], '4');
  EXPECT_NE(std::string("89ab").find(id[20]), std::string::npos) << id;
  EXPECT_EQ(member(call("settings_get"), "gameCrashReports"), "true");
}

TEST_F(SettingsCommandsTest, TheMatureSwitchIsSettledWithTheAccountFirst) {
  // Signed out: on is refused, off needs nothing.
  EXPECT_EQ(patch(R"({"showNsfw":true})").text,
            error("NOT_SIGNED_IN", "Sign in to show mature mods: the setting is part of your Quorvel account."));
  EXPECT_TRUE(patch(R"({"showNsfw":false})").ok);
  EXPECT_TRUE(api.requests_to("PATCH", "/v1/me/settings").empty());

  // Signed in: the account decides; its answer is what is stored and answered.
  sign_in();
  api.on("PATCH", "/v1/me/settings", net::testing::json_reply(R"({"showNsfw":false})"));
  const auto refused_on = patch(R"({"showNsfw":true})");
  EXPECT_EQ(member(refused_on, "showNsfw"), "false");
  auto sent = api.requests_to("PATCH", "/v1/me/settings");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"showNsfw":true,"confirmAdult":true})");
  EXPECT_EQ(sent[0].header("Authorization").value_or(""), "Bearer at-1");
  EXPECT_EQ(stored("app.matureOffPending"), "false");
  api.on("PATCH", "/v1/me/settings", net::testing::json_reply(R"({"showNsfw":true})"));
  EXPECT_EQ(member(patch(R"({"showNsfw":true})"), "showNsfw"), "true");
  // A refusal of the web service reaches the page with its status.
  api.on("PATCH", "/v1/me/settings", net::testing::json_reply(R"({"title":"Forbidden","status":403,"code":"age"})", 403));
  const auto forbidden = patch(R"({"showNsfw":false})");
  EXPECT_FALSE(forbidden.ok);
  EXPECT_TRUE(forbidden.text.starts_with(R"({"code":"PERMISSION_DENIED")")) << forbidden.text;
  EXPECT_EQ(member(call("settings_get"), "showNsfw"), "true");

  // Offline grace: on needs a connection; off is stored and flagged for later.
  offline_grace();
  EXPECT_EQ(patch(R"({"showNsfw":true})").text,
            error("OFFLINE",
                  "You're offline. Mature mods are turned on in your Quorvel account, so this needs a connection. "
                  "Try again when you're online."));
  const std::size_t patches = api.requests_to("PATCH", "/v1/me/settings").size();
  EXPECT_EQ(member(patch(R"({"showNsfw":false})"), "showNsfw"), "false");
  EXPECT_EQ(stored("app.matureOffPending"), "true");
  EXPECT_EQ(api.requests_to("PATCH", "/v1/me/settings").size(), patches);
}

TEST_F(SettingsCommandsTest, ChangesMadeAtTheSameTimeAllStay) {
  // Each call reads, merges and writes the record; overlapping calls of different keys keep both.
  const std::vector<std::string> patches = {
      R"({"theme":"dark"})",         R"({"language":"fr"})",       R"({"closeToTray":true})",
      R"({"reducedTransparency":true})", R"({"autoDeploy":false})", R"({"telemetry":false})",
      R"({"appChannel":"beta"})",    R"({"unblurNsfwThumbnails":true})",
  };
  std::vector<std::future<SettingsAnswer>> answers;
  for (const auto& p : patches) answers.push_back(std::async(std::launch::async, [this, p] { return patch(p); }));
  for (auto& a : answers) EXPECT_TRUE(a.get().ok);
  const auto now = call("settings_get");
  EXPECT_EQ(member(now, "theme"), R"("dark")");
  EXPECT_EQ(member(now, "language"), R"("fr")");
  EXPECT_EQ(member(now, "closeToTray"), "true");
  EXPECT_EQ(member(now, "reducedTransparency"), "true");
  EXPECT_EQ(member(now, "autoDeploy"), "false");
  EXPECT_EQ(member(now, "telemetry"), "false");
  EXPECT_EQ(member(now, "appChannel"), R"("beta")");
  EXPECT_EQ(member(now, "unblurNsfwThumbnails"), "true");
}

}  // namespace
}  // namespace qv::commands
