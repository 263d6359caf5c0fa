// The account commands through the dispatcher, over a real backend on a temporary data folder (a
// real library.db), with the web API and the identity provider as fakes on 127.0.0.1, the
// in-memory credential store and a browser that plays the user. Replies are compared as text.
#include "signed_in_user.hpp"

#include "qv/commands/account/account_commands.hpp"

#include <gtest/gtest.h>

#include <future>

#include "dispatch_call.hpp"
#include "../../net/fake_web_api.hpp"
#include "../../net/identity_fakes.hpp"
#include "../../store/temp_dir.hpp"
#include "qv/backend/account/account_profile_check.hpp"
#include "qv/backend/account/auth_state_reshape.hpp"
#include "qv/backend/real_backend/real_backend_start.hpp"
#include "qv/backend/tasks/mature_sync_task.hpp"
#include "qv/commands/backend_event_sink.hpp"
#include "qv/commands/reply_writers.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../../support/memory_secret_store.hpp"
#include "qv/diagnostics/telemetry.hpp"
#include "qv/platform/async/async_signal.hpp"
#include "qv/platform/async/async_sleep.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"

namespace qv::commands {
namespace {

using namespace std::chrono_literals;
using net::test::IdpReply;
using net::testing::json_reply;
using net::testing::Reply;

constexpr std::string_view kSignedOutText = R"({"state":"signedOut"})";
constexpr std::string_view kSigningInText = R"({"state":"signingIn","method":"loopback"})";
constexpr std::string_view kMeWithoutProfile = R"({"user":{"id":"user_1","email":"ada@example.com"},"profile":null})";
constexpr std::string_view kMeWithProfile =
    R"({"user":{"id":"user_1","email":"ada@example.com"},"profile":{"handle":"ada","displayName":"Ada"}})";

using test_accounts::ada;

// Waits of a second or more (the restore gate's five seconds) last until the test lets them go;
// shorter ones (the sign-in's looks) are real.
class GateSleeper final : public platform::Sleeper {
 public:
  asio::awaitable<void> sleep(std::chrono::nanoseconds delay) override {
    if (delay < 1s) {
      co_await platform::TimerSleeper::sleep_for(delay);
      co_return;
    }
    auto signal = platform::AsyncSignal::create();
    {
      std::lock_guard lock(mutex_);
      long_delays_.push_back(delay);
      waiting_.push_back(signal);
    }
    co_await signal->wait();
  }
  void let_go() {
    std::vector<std::shared_ptr<platform::AsyncSignal>> waiting;
    {
      std::lock_guard lock(mutex_);
      waiting.swap(waiting_);
    }
    for (auto& s : waiting) s->fire();
  }
  std::vector<std::chrono::nanoseconds> long_delays() const {
    std::lock_guard lock(mutex_);
    return long_delays_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::nanoseconds> long_delays_;
  std::vector<std::shared_ptr<platform::AsyncSignal>> waiting_;
};

class RecordedEvents final : public EventSink {
 public:
  void emit(std::string_view event, json::JsonValue payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), json::to_compact(payload));
  }
  std::vector<std::string> auth_payloads() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, payload] : events_) {
      if (name == "auth://state") out.push_back(payload);
    }
    return out;
  }
  std::string all_text() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& [name, payload] : events_) out += name + " " + payload + "\n";
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// Polls `done` for up to five seconds.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

using Answer = test_calls::CallAnswer;

class AccountCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config.data_dir = dir.path() / "data";
    config.logs_dir = dir.path() / "logs";
    config.api_base_url = api.base_url();
    config.app_version = "1.0.0";
    overrides.identity_api_base = provider.base_url();
    overrides.identity_client_id = "client_123";
    browser = std::make_shared<net::test::TestBrowser>();
  }
  void TearDown() override { runtime.stop(); }

  // `restored`: as after the start-up restore found no stored session.
  void start(bool restored = true) {
    backend::WiringOptions options;
    options.secrets = secrets;
    options.browser = browser;
    options.sleeper = sleeper;
    backend = backend::start_real_backend(backend_event_sink(events), config, overrides, runtime, options);
    ASSERT_FALSE(backend->in_recovery_mode()) << backend->services().error().message;
    if (restored) auth().mark_restored();
    use(backend);
  }
  void use(backend::BackendHandle handle) {
    state = std::make_unique<AppState>(config, std::move(handle));
    CommandTable table;
    add_account_commands(table, *state);
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
  }

  Answer call(std::string_view name, std::string_view args = "{}") {
    return test_calls::dispatch_for_answer(*dispatcher, name, args);
  }
  // The call started; the answer read later.
  std::future<Answer> call_later(std::string name) {
    return std::async(std::launch::async, [this, name] { return call(name); });
  }

  core::AuthService& auth() { return *backend->services()->get().auth; }
  // A signed-in session with tokens, as a completed sign-in leaves it.
  void sign_in_directly(core::AuthUser user, const std::string& access, const std::string& refresh = "rt-1") {
    const auto now = platform::now();
    ASSERT_TRUE(auth().complete_sign_in(core::SignInResult{
        std::move(user), core::CachedToken{core_types::SecretText(access), core_types::SecretText(refresh), now, now + 1h}}));
  }
  std::size_t renewals() { return provider.requests("/user_management/authenticate").size(); }

  store::test::TempDir dir;
  platform::Runtime runtime{2, 4};
  net::testing::FakeWebApi api;
  net::test::FakeServer provider;
  std::shared_ptr<net::test::TestBrowser> browser;
  std::shared_ptr<core_types::MemorySecretStore> secrets = std::make_shared<core_types::MemorySecretStore>();
  std::shared_ptr<GateSleeper> sleeper = std::make_shared<GateSleeper>();
  std::shared_ptr<RecordedEvents> events = std::make_shared<RecordedEvents>();
  shell_core::StartupConfig config;
  backend::ServiceOverrides overrides;
  backend::RealBackendHandle backend;
  std::unique_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
};

TEST(AccountStateReply, TheCoreStateReshapedAndWrittenAsTheReply) {
  using namespace core::session_state;
  const auto second = *platform::parse_rfc3339("2025-03-07T18:02:00Z");
  core::AuthUser bare{"u1", "a@b.c", std::nullopt, std::nullopt, std::nullopt, {}};
  core::AuthUser roles = bare;
  roles.roles = {core::UserRole::Tester, core::UserRole::Admin, core::UserRole::Creator};
  constexpr std::string_view kBare =
      R"({"id":"u1","email":"a@b.c","handle":null,"displayName":null,"avatarUrl":null,"roles":[]})";
  struct Case {
    core::SessionState state;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {SignedOut{}, std::string(kSignedOutText)},
      {SigningIn{core::SignInMethod::Loopback, std::nullopt, std::nullopt}, std::string(kSigningInText)},
      {SigningIn{core::SignInMethod::Device, "AB-CD", std::nullopt}, R"({"state":"signingIn","method":"device","userCode":"AB-CD"})"},
      {Expired{}, R"({"state":"expired","user":null})"},
      {Expired{bare}, R"({"state":"expired","user":)" + std::string(kBare) + "}"},
      {SignedIn{bare}, R"({"state":"signedIn","user":)" + std::string(kBare) + "}"},
      {NeedsProfile{roles},
       R"({"state":"needsProfile","user":{"id":"u1","email":"a@b.c","handle":null,"displayName":null,"avatarUrl":null,"roles":["admin","creator"]}})"},
      {OfflineGrace{bare, second}, R"({"state":"offlineGrace","user":)" + std::string(kBare) + R"(,"until":"2025-03-07T18:02:00Z"})"},
      {OfflineGrace{bare, second + 500ms}, R"({"state":"offlineGrace","user":)" + std::string(kBare) + R"(,"until":"2025-03-07T18:02:00.500Z"})"},
      {OfflineGrace{bare, second + 123456us}, R"({"state":"offlineGrace","user":)" + std::string(kBare) + R"(,"until":"2025-03-07T18:02:00.123456Z"})"},
      {OfflineGrace{bare, second + 250000010ns}, R"({"state":"offlineGrace","user":)" + std::string(kBare) + R"(,"until":"2025-03-07T18:02:00.250000010Z"})"},
  };
  for (const auto& c : cases) {
    auto reshaped = backend::reshape_auth_state(c.state);
    ASSERT_TRUE(reshaped) << c.expected;
    EXPECT_EQ(auth_state_to_json(*reshaped), c.expected);
    // The event payload has its keys in another order and reads back to the same record.
    EXPECT_EQ(backend::read_auth_state(auth_state_event_value(*reshaped)), *reshaped) << c.expected;
  }
}

TEST_F(AccountCommandsTest, AuthStateWaitsForTheStartUpRestoreAtMostFiveSeconds) {
  start(false);
  // The restore never opens the gate: the answer comes when the five seconds are over.
  auto first = call_later("auth_state");
  ASSERT_TRUE(eventually([&] { return sleeper->long_delays().size() == 1; }));
  EXPECT_EQ(sleeper->long_delays()[0], 5s);
  EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout);
  sleeper->let_go();
  EXPECT_EQ(first.get().text, kSignedOutText);

  // A call waiting when the restore reads the stored session answers the restored state at once.
  auto second = call_later("auth_state");
  ASSERT_TRUE(eventually([&] { return sleeper->long_delays().size() == 2; }));
  EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
  sign_in_directly(ada(), "access-1");
  auth().mark_restored();
  EXPECT_EQ(second.get().text,
            R"({"state":"signedIn","user":{"id":"user_1","email":"ada@example.com","handle":"ada","displayName":null,"avatarUrl":null,"roles":[]}})");
  // After the gate opened no call waits.
  EXPECT_TRUE(call("auth_state").ok);
}

TEST_F(AccountCommandsTest, ASecondSignInWhileSigningInStartsNothingAndTheCancelPutsTheStateBack) {
  start();
  platform::LogCapture log;
  // The browser opens but the user never finishes: the sign-in waits for its callback.
  EXPECT_EQ(call("auth_sign_in").text, kSigningInText);
  EXPECT_EQ(call("auth_sign_in").text, kSigningInText);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(browser->mutex);
    return !browser->opened.empty();
  }));
  std::this_thread::sleep_for(50ms);  // room for a second browser window that must not open
  {
    std::lock_guard lock(browser->mutex);
    EXPECT_EQ(browser->opened.size(), 1u);
  }

  events->clear();
  EXPECT_EQ(call("auth_cancel_sign_in").text, kSignedOutText);
  ASSERT_TRUE(eventually([&] { return log.has_message("sign-in finished: signedOut"); }));
  EXPECT_EQ(events->auth_payloads(), std::vector<std::string>{std::string(kSignedOutText)});
  EXPECT_FALSE(log.contains("sign-in failed"));

  // Nothing in progress: the cancel answers the current state and sends nothing.
  events->clear();
  EXPECT_EQ(call("auth_cancel_sign_in").text, kSignedOutText);
  EXPECT_TRUE(events->auth_payloads().empty());
}

TEST_F(AccountCommandsTest, AFullSignInRenewalProfileAndSignOutNeverShowASecret) {
  const std::string first_access = net::test::access_token("a", "sess_a");
  const std::string second_access = net::test::access_token("b", "sess_b");
  provider.script("POST /user_management/authenticate",
                  {IdpReply{200, net::test::authenticate_answer(first_access, "rt-first-secret")},
                   IdpReply{200, net::test::authenticate_answer(second_access, "rt-second-secret")}});
  provider.script("GET /user_management/sessions/logout", {IdpReply{200, ""}});
  browser->requests = [](const std::string& state) {
    return std::vector<std::string>{"/callback?state=" + state + "&code=code-secret-xyz"};
  };
  std::atomic<int> me_calls{0};
  api.on("GET", "/v1/me", [&](const httplib::Request&) {
    // The sign-in and the account check see no profile; after the profile update it has one.
    return json_reply(std::string(++me_calls <= 2 ? kMeWithoutProfile : kMeWithProfile));
  });
  api.on("PUT", "/v1/me/profile", json_reply(R"("updated")"));
  std::atomic<int> mods_calls{0};
  api.on("GET", "/v1/mods", [&](const httplib::Request&) {
    return ++mods_calls == 1 ? json_reply(R"({"title":"Unauthorized","status":401})", 401) : json_reply("[]");
  });
  api.on("POST", "/v1/auth/sign-out", Reply{204, "", {}, "application/json"});
  start();

  platform::set_log_level_rules(platform::LogLevel::trace, {});
  platform::LogCapture log;
  std::string replies;
  auto keep = [&](const Answer& a) {
    replies += a.text + "\n";
    return a;
  };
  EXPECT_EQ(keep(call("auth_sign_in")).text, kSigningInText);
  ASSERT_TRUE(eventually([&] { return log.has_message("sign-in finished: needsProfile"); }));
  ASSERT_TRUE(eventually([&] { return me_calls.load() >= 2; }));  // the account check after the sign-in
  const std::string needs_profile =
      R"({"state":"needsProfile","user":{"id":"user_1","email":"ada@example.com","handle":null,"displayName":null,"avatarUrl":null,"roles":[]}})";
  EXPECT_EQ(keep(call("auth_state")).text, needs_profile);

  const Answer completed = keep(call(
      "auth_complete_profile",
      R"({"profile":{"handle":"ada","displayName":"Ada","showNsfw":false,"acceptTerms":true,"confirmAge":true}})"));
  EXPECT_EQ(completed.text,
            R"({"state":"signedIn","user":{"id":"user_1","email":"ada@example.com","handle":"ada","displayName":"Ada","avatarUrl":null,"roles":[]}})");
  // The catalogue's 401 renews the session once and the second answer comes back.
  EXPECT_EQ(keep(call("catalog_get", R"({"path":"/v1/mods"})")).text,
            R"({"status":200,"body":"[]","contentType":"application/json"})");
  EXPECT_EQ(renewals(), 2u);
  const auto mods = api.requests_to("GET", "/v1/mods");
  ASSERT_EQ(mods.size(), 2u);
  EXPECT_EQ(mods[0].header("Authorization"), "Bearer " + first_access);
  EXPECT_EQ(mods[1].header("Authorization"), "Bearer " + second_access);

  EXPECT_EQ(keep(call("auth_sign_out")).text, kSignedOutText);
  EXPECT_EQ(api.requests_to("POST", "/v1/auth/sign-out").size(), 1u);
  EXPECT_FALSE(secrets->entry(core::kSessionSecretKey));
  platform::set_log_level_rules(platform::LogLevel::info, {});

  // The secrets of the whole run, as the fakes saw them.
  const auto exchange = provider.requests("/user_management/authenticate");
  ASSERT_FALSE(exchange.empty());
  const auto exchange_body = json::parse(exchange[0].body);
  ASSERT_TRUE(exchange_body && exchange_body->find("code_verifier"));
  const std::string verifier = *exchange_body->find("code_verifier")->as_string();
  std::string callback_state;
  {
    std::lock_guard lock(browser->mutex);
    ASSERT_FALSE(browser->opened.empty());
    callback_state = net::test::query_param(browser->opened[0], "state");
  }
  ASSERT_FALSE(verifier.empty());
  ASSERT_FALSE(callback_state.empty());
  const std::string events_text = events->all_text();
  EXPECT_NE(events_text.find("signedIn"), std::string::npos);
  for (const std::string& secret :
       {first_access, second_access, std::string("rt-first-secret"), std::string("rt-second-secret"),
        std::string("code-secret-xyz"), verifier, callback_state}) {
    EXPECT_FALSE(log.contains(secret)) << secret;
    EXPECT_EQ(events_text.find(secret), std::string::npos) << secret;
    EXPECT_EQ(replies.find(secret), std::string::npos) << secret;
  }
}

TEST_F(AccountCommandsTest, RefusalsThatQuoteTheirInputLeaveNoSecretInTheLog) {
  // The provider refuses the code and quotes what it was sent; the web API quotes the bearer token.
  auto sent = std::make_shared<std::string>();
  qv::testing::LoopbackServer quoting;
  quoting.server.Post("/user_management/authenticate", [sent](const httplib::Request& req, httplib::Response& res) {
    *sent = req.body;
    res.status = 400;
    res.set_content(json::to_compact(json::Object{{"error", "invalid_grant"}, {"error_description", "refused " + req.body}}),
                    "application/json");
  });
  quoting.start();
  overrides.identity_api_base = quoting.base_url();
  browser->requests = [](const std::string& state) {
    return std::vector<std::string>{"/callback?state=" + state + "&code=code-secret-xyz"};
  };
  const std::string access = net::test::access_token("a");
  api.on("GET", "/v1/me", [](const httplib::Request& req) {
    return Reply{403, "no entry for " + req.get_header_value("Authorization"), {}, "text/plain"};
  });
  start();
  platform::set_log_level_rules(platform::LogLevel::debug, {});
  platform::LogCapture log;
  EXPECT_EQ(call("auth_sign_in").text, kSigningInText);
  ASSERT_TRUE(eventually([&] { return log.contains("sign-in failed: "); }));
  sign_in_directly(ada(std::nullopt), access);
  platform::run_sync(runtime, backend::load_me_with_refresh(backend));
  platform::set_log_level_rules(platform::LogLevel::info, {});
  EXPECT_TRUE(log.contains("GET /v1/me: "));
  EXPECT_TRUE(log.contains("<redacted>"));
  EXPECT_FALSE(log.contains("code-secret-xyz"));
  EXPECT_FALSE(log.contains(access));
  const auto exchange = json::parse(*sent);
  ASSERT_TRUE(exchange && exchange->find("code_verifier"));
  EXPECT_FALSE(log.contains(*exchange->find("code_verifier")->as_string()));
}

TEST_F(AccountCommandsTest, SignOutEndsTheRemoteSessionOnlyWhenATokenIsCached) {
  api.on("POST", "/v1/auth/sign-out", Reply{204, "", {}, "application/json"});
  start();
  sign_in_directly(ada(), net::test::access_token("a"));
  EXPECT_EQ(call("auth_sign_out").text, kSignedOutText);
  EXPECT_EQ(api.requests_to("POST", "/v1/auth/sign-out").size(), 1u);
  EXPECT_FALSE(secrets->entry(core::kSessionSecretKey));

  // Offline grace: the stored session could not be renewed, no token is cached.
  sign_in_directly(ada(), net::test::access_token("b"));
  provider.script("POST /user_management/authenticate", {IdpReply{503, R"({"error":"unavailable"})"}});
  auto outcome = platform::run_sync(runtime, auth().refresh_session(true));
  ASSERT_TRUE(std::holds_alternative<core::session_state::OfflineGrace>(outcome));
  events->clear();
  EXPECT_EQ(call("auth_sign_out").text, kSignedOutText);
  EXPECT_EQ(api.requests_to("POST", "/v1/auth/sign-out").size(), 1u);
  EXPECT_FALSE(secrets->entry(core::kSessionSecretKey));
  EXPECT_EQ(events->auth_payloads(), std::vector<std::string>{std::string(kSignedOutText)});

  // Already signed out: nothing to send and no event.
  events->clear();
  EXPECT_EQ(call("auth_sign_out").text, kSignedOutText);
  EXPECT_TRUE(events->auth_payloads().empty());
}

// The identity provider is out of reach: nothing is asked of it before the browser opens. The
// command answers with the signing-in state, the sign-in page goes to the browser and the sign-in
// waits there until the player cancels it, which puts the state back.
TEST_F(AccountCommandsTest, ASignInWhoseProviderIsOutOfReachOpensTheBrowserAndWaitsUntilCancelled) {
  qv::testing::LoopbackServer closed;
  closed.start();
  overrides.identity_api_base = closed.base_url();
  closed.stop();
  start();
  platform::LogCapture log;
  events->clear();
  const Answer answer = call("auth_sign_in");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, kSigningInText);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(browser->mutex);
    return !browser->opened.empty();
  }));
  EXPECT_EQ(call("auth_state").text, kSigningInText);
  EXPECT_FALSE(log.contains("sign-in failed"));

  events->clear();
  EXPECT_EQ(call("auth_cancel_sign_in").text, kSignedOutText);
  ASSERT_TRUE(eventually([&] { return log.has_message("sign-in finished: signedOut"); }));
  EXPECT_EQ(events->auth_payloads(), std::vector<std::string>{std::string(kSignedOutText)});
  EXPECT_EQ(call("auth_state").text, kSignedOutText);
}

// No program opens the sign-in page: the failure is a warning of the log, and the sign-in goes on
// waiting for its callback as the plain loopback sign-in (no verification address, which only a
// device method has). The page opened later still reaches it.
TEST_F(AccountCommandsTest, ASignInWhoseBrowserCannotOpenKeepsWaitingForItsCallback) {
  browser->refuse = true;
  start();
  platform::LogCapture log;
  events->clear();
  EXPECT_EQ(call("auth_sign_in").text, kSigningInText);
  ASSERT_TRUE(eventually([&] { return log.has_message("could not open the system browser"); }));
  std::string page;
  {
    std::lock_guard lock(browser->mutex);
    ASSERT_EQ(browser->opened.size(), 1u);
    page = browser->opened[0];
  }
  EXPECT_TRUE(page.find("/user_management/authorize?client_id=") != std::string::npos) << page;
  // The page opened by other means answers the waiting attempt; the player refuses there.
  browser->refuse = false;
  browser->requests = [](const std::string& state) {
    return std::vector<std::string>{"/callback?state=" + state + "&error=access_denied"};
  };
  ASSERT_TRUE(browser->open(page));
  ASSERT_TRUE(eventually([&] { return call("auth_state").text == kSignedOutText; }));
  const auto payloads = events->auth_payloads();
  ASSERT_FALSE(payloads.empty());
  EXPECT_EQ(payloads.back(), kSignedOutText);
  // Events carry a value, written with its members in name order.
  for (std::size_t i = 0; i + 1 < payloads.size(); ++i) {
    EXPECT_EQ(payloads[i], R"({"method":"loopback","state":"signingIn"})") << i;
  }
}

TEST_F(AccountCommandsTest, ASignOutTheKeyringRefusesIsReportedAndCanBeRetried) {
  api.on("POST", "/v1/auth/sign-out", Reply{204, "", {}, "application/json"});
  start();
  sign_in_directly(ada(), net::test::access_token("a"));
  const std::string signed_in = call("auth_state").text;
  events->clear();
  secrets->set_failure("the keyring did not answer within 60000 ms");
  const auto refused = call("auth_sign_out");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text,
            R"({"code":"INTERNAL","message":"The keyring did not remove the stored session (credential store: the keyring did )"
            R"(not answer within 60000 ms), so you are still signed in on this computer. Sign out again to retry."})");
  // The page keeps what it shows: still signed in, with the sign-out to try again.
  EXPECT_EQ(call("auth_state").text, signed_in);
  EXPECT_TRUE(events->auth_payloads().empty());
  secrets->set_failure(std::nullopt);
  EXPECT_TRUE(secrets->entry(core::kSessionSecretKey));

  EXPECT_EQ(call("auth_sign_out").text, kSignedOutText);
  EXPECT_FALSE(secrets->entry(core::kSessionSecretKey));
  EXPECT_EQ(events->auth_payloads(), std::vector<std::string>{std::string(kSignedOutText)});
}

TEST_F(AccountCommandsTest, TheAccountCheckRenewsOnceWhenTheProfileExistsElsewhere) {
  provider.script("POST /user_management/authenticate",
                  {IdpReply{200, net::test::authenticate_answer(net::test::access_token("b"), "rt-2")}});
  api.on("GET", "/v1/me", json_reply(std::string(kMeWithProfile)));
  // A switch-off still owed to the account: the mature-content sync that follows the sign-in
  // sends it instead of reading the account, so the account reads below are all the check's own.
  api.on("PATCH", "/v1/me/settings", json_reply(R"({"showNsfw":false})"));
  start();
  ASSERT_TRUE(backend->services()->get().ports.repo->put_setting(std::string(backend::kMatureOffPendingKey),
                                                                 json::JsonValue(true)));
  sign_in_directly(ada(std::nullopt), net::test::access_token("a"));
  platform::run_sync(runtime, backend::load_me_with_refresh(backend));
  ASSERT_TRUE(eventually([&] { return api.requests_to("PATCH", "/v1/me/settings").size() == 1; }));
  EXPECT_EQ(renewals(), 1u);
  EXPECT_EQ(call("auth_state").text,
            R"({"state":"signedIn","user":{"id":"user_1","email":"ada@example.com","handle":"ada","displayName":"Ada","avatarUrl":null,"roles":[]}})");

  // Signed in already: nothing is asked.
  const auto asked = api.requests_to("GET", "/v1/me").size();
  platform::run_sync(runtime, backend::load_me_with_refresh(backend));
  EXPECT_EQ(api.requests_to("GET", "/v1/me").size(), asked);

  // An answer that does not read (a trust level above 255) is a debug line and renews nothing.
  api.on("GET", "/v1/me",
         json_reply(R"({"user":{"id":"user_1","email":"ada@example.com"},"profile":{"handle":"ada","displayName":"Ada","trustLevel":300}})"));
  sign_in_directly(ada(std::nullopt), net::test::access_token("c"));
  platform::set_log_level_rules(platform::LogLevel::debug, {});
  platform::LogCapture log;
  platform::run_sync(runtime, backend::load_me_with_refresh(backend));
  platform::set_log_level_rules(platform::LogLevel::info, {});
  bool debug_line = false;
  for (const auto& record : log.records()) {
    if (record.message.starts_with("GET /v1/me: ")) debug_line = record.level == platform::LogLevel::debug;
  }
  EXPECT_TRUE(debug_line);
  EXPECT_EQ(renewals(), 1u);
  EXPECT_TRUE(std::holds_alternative<core::session_state::NeedsProfile>(auth().state()));
}

TEST_F(AccountCommandsTest, ProfileCompletionRefusesAProfileWithoutBothConsentsBeforeSendingIt) {
  start();
  sign_in_directly(ada(std::nullopt), net::test::access_token("a"));
  struct Case {
    std::string_view args;
    Answer expected;
  };
  constexpr std::string_view kTerms = R"({"code":"VALIDATION","message":"You need to accept the terms to continue."})";
  constexpr std::string_view kNoAge = R"({"code":"VALIDATION","message":"Confirm that you're old enough to use Quorvel to continue."})";
  // Refused before anything is sent: by the reader, or for a consent not given (the terms first).
  const std::vector<Case> local = {
      {R"({"profile":{"handle":"ada","displayName":"Ada","showNsfw":false,"acceptTerms":false,"confirmAge":false}})",
       {false, std::string(kTerms)}},
      {R"({"profile":{"handle":"ada","displayName":"Ada","showNsfw":false,"acceptTerms":true}})", {false, std::string(kNoAge)}},
      {R"({"profile":["ada","Ada",false,true]})", {false, std::string(kNoAge)}},
      {R"({"profile":["ada","Ada",false,true,true,1]})",
       {false, "invalid args `profile` for command `auth_complete_profile`: invalid length 6, expected fewer elements in array"}},
      {R"({"profile":{"handle":"ada","displayName":"Ada","showNsfw":false,"acceptTerms":true,"confirmAge":null}})",
       {false, "invalid args `profile` for command `auth_complete_profile`: invalid type: null, expected a boolean"}},
      {R"({"profile":{"handle":"ada","showNsfw":false,"acceptTerms":true}})",
       {false, "invalid args `profile` for command `auth_complete_profile`: missing field `displayName`"}},
  };
  for (const auto& c : local) {
    const Answer got = call("auth_complete_profile", c.args);
    EXPECT_EQ(got.ok, c.expected.ok) << c.args;
    EXPECT_EQ(got.text, c.expected.text) << c.args;
  }
  EXPECT_TRUE(api.requests_to("PUT", "/v1/me/profile").empty());

  // The service's own refusal for the age reads as the age text with the service's details.
  constexpr std::string_view kAge =
      R"({"code":"VALIDATION","details":{"code":"age_confirmation_required","status":422},"message":"Confirm that you're old enough to use Quorvel to continue."})";
  const std::string full =
      R"({"profile":{"handle":"ab","displayName":"Ada","showNsfw":true,"acceptTerms":true,"confirmAge":true}})";
  struct Refusal {
    Reply reply;
    std::string expected;
  };
  const std::vector<Refusal> refusals = {
      {json_reply(R"({"title":"Unprocessable","status":422,"code":"age_confirmation_required"})", 422), std::string(kAge)},
      {json_reply(R"({"title":"Conflict","status":409,"detail":"That handle is taken.","code":"handle_taken"})", 409),
       R"({"code":"CONFLICT","details":{"code":"handle_taken","status":409},"message":"The platform returned an error (409): Conflict (409): That handle is taken."})"},
  };
  for (const auto& r : refusals) {
    api.on("PUT", "/v1/me/profile", r.reply);
    EXPECT_EQ(call("auth_complete_profile", full).text, r.expected);
  }
  // The handle went to the service unchanged; the state did not move.
  const auto sent = api.requests_to("PUT", "/v1/me/profile");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, R"({"handle":"ab","displayName":"Ada","showNsfw":true,"acceptTerms":true,"confirmAge":true})");
  EXPECT_TRUE(std::holds_alternative<core::session_state::NeedsProfile>(auth().state()));
}

TEST_F(AccountCommandsTest, TheCreatorRoleComesFromTheRenewedAccount) {
  provider.script("POST /user_management/authenticate",
                  {IdpReply{200, net::test::authenticate_answer(net::test::access_token("b"), "rt-2")}});
  api.on("POST", "/v1/me/creator", json_reply(R"({"ok":true})"));
  api.on("GET", "/v1/me",
         json_reply(R"({"user":{"id":"user_1","email":"ada@example.com"},"profile":{"handle":"ada","displayName":"Ada","roles":["creator","tester"]}})"));
  start();
  sign_in_directly(ada(), net::test::access_token("a"));
  EXPECT_EQ(call("account_become_creator").text,
            R"({"state":"signedIn","user":{"id":"user_1","email":"ada@example.com","handle":"ada","displayName":"Ada","avatarUrl":null,"roles":["creator"]}})");
  const auto opt_in = api.requests_to("POST", "/v1/me/creator");
  ASSERT_EQ(opt_in.size(), 1u);
  EXPECT_EQ(opt_in[0].body, R"({"acceptTerms":true})");
  EXPECT_EQ(renewals(), 1u);

  // An accepted opt-in without a JSON body is a bad answer of the service: no renewal.
  api.on("POST", "/v1/me/creator", Reply{200, "", {}, "application/json"});
  const Answer empty = call("account_become_creator");
  EXPECT_FALSE(empty.ok);
  EXPECT_NE(empty.text.find(R"("code":"API_ERROR","details":{"code":"bad_response","status":502})"), std::string::npos)
      << empty.text;
  EXPECT_EQ(renewals(), 1u);
}

TEST_F(AccountCommandsTest, CatalogueRequestsStayOnTheApiAndHandEveryAnswerBack) {
  net::testing::FakeWebApi elsewhere;
  std::u16string text = u"Größe ✓";
  std::string utf16(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  api.on("GET", "/v1/search?q=%2F", Reply{200, utf16, {}, "application/json; charset=utf-16le"});
  api.on("GET", "/v1/mods/moved", Reply{302, "", {{"Location", elsewhere.base_url() + "v1/mods"}}, "text/plain"});
  api.on("GET", "/v1/mods/renamed", Reply{301, "", {{"Location", "/v1/mods/new-name"}}, "text/plain"});
  api.on("GET", "/v1/mods/new-name", json_reply(R"({"slug":"new-name"})"));
  api.on("GET", "/v1/stats", json_reply(R"({"title":"Unauthorized","status":401,"code":"sign_in_required"})", 401));
  start();

  const std::string long_path = "/v1/mods/" + std::string(2048 - 9, 'a');
  api.on("GET", long_path, json_reply("{}"));
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"/v1/", R"({"code":"VALIDATION","message":"/v1/ isn't a catalog path."})"},
      {long_path + "a", R"({"code":"VALIDATION","message":")" + long_path + R"(a isn't a catalog path."})"},
      {"/v1/mods/%2E%2E/x", R"({"code":"VALIDATION","message":"/v1/mods/%2E%2E/x isn't a catalog path."})"},
      {"/v1/mods?x=..y", R"({"code":"VALIDATION","message":"/v1/mods?x=..y isn't a catalog path."})"},
  };
  for (const auto& [path, expected] : refused) {
    EXPECT_EQ(call("catalog_get", json::to_compact(json::Object{{"path", path}})).text, expected);
  }
  EXPECT_TRUE(api.requests().empty());
  EXPECT_EQ(call("catalog_get", json::to_compact(json::Object{{"path", long_path}})).text,
            R"({"status":200,"body":"{}","contentType":"application/json"})");
  EXPECT_EQ(call("catalog_get", R"({"path":"/v1/search?q=%2F"})").text,
            R"({"status":200,"body":"Größe ✓","contentType":"application/json; charset=utf-16le"})");
  // Without a session the refusal comes back as data, and no Authorization was sent.
  EXPECT_EQ(call("catalog_get", R"({"path":"/v1/stats"})").text,
            R"({"status":401,"body":"{\"title\":\"Unauthorized\",\"status\":401,\"code\":\"sign_in_required\"}","contentType":"application/json"})");
  for (const auto& r : api.requests()) EXPECT_FALSE(r.header("Authorization")) << r.target;

  // Redirects are followed as the web API client follows them for every request; one to another
  // host reaches it without the token.
  const std::string token = net::test::access_token("a");
  sign_in_directly(ada(), token);
  elsewhere.on("GET", "/v1/mods", json_reply(R"({"moved":true})"));
  const Answer moved = call("catalog_get", R"({"path":"/v1/mods/moved"})");
  EXPECT_TRUE(moved.ok);
  EXPECT_EQ(moved.text, R"({"status":200,"body":"{\"moved\":true}","contentType":"application/json"})");
  EXPECT_EQ(api.requests_to("GET", "/v1/mods/moved")[0].header("Authorization"), "Bearer " + token);
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  EXPECT_FALSE(elsewhere.requests()[0].header("Authorization"));
  EXPECT_EQ(call("catalog_get", R"({"path":"/v1/mods/renamed"})").text,
            R"({"status":200,"body":"{\"slug\":\"new-name\"}","contentType":"application/json"})");
  ASSERT_EQ(api.requests_to("GET", "/v1/mods/new-name").size(), 1u);
  EXPECT_EQ(api.requests_to("GET", "/v1/mods/new-name")[0].header("Authorization"), "Bearer " + token);

  // A 401 to the resend is handed back without a second renewal; a renewal the provider refuses
  // hands back the first 401.
  const std::string refusal =
      R"({"status":401,"body":"{\"title\":\"Unauthorized\",\"status\":401,\"code\":\"sign_in_required\"}","contentType":"application/json"})";
  provider.script("POST /user_management/authenticate",
                  {IdpReply{200, net::test::authenticate_answer(net::test::access_token("b"), "rt-2")},
                   IdpReply{400, R"({"error":"invalid_grant"})"}});
  EXPECT_EQ(call("catalog_get", R"({"path":"/v1/stats"})").text, refusal);
  EXPECT_EQ(api.requests_to("GET", "/v1/stats").size(), 3u);
  EXPECT_EQ(renewals(), 1u);
  EXPECT_EQ(call("catalog_get", R"({"path":"/v1/stats"})").text, refusal);
  EXPECT_EQ(api.requests_to("GET", "/v1/stats").size(), 4u);
  EXPECT_EQ(renewals(), 2u);

  EXPECT_EQ(call("catalog_get", "{}").text,
            "invalid args `path` for command `catalog_get`: command catalog_get missing required key path");
  EXPECT_EQ(call("catalog_get", R"({"path":7})").text,
            "invalid args `path` for command `catalog_get`: invalid type: integer `7`, expected a string");
}

TEST_F(AccountCommandsTest, WebHandoffCountsOnlyWithTelemetryAndWithoutAnyIdentity) {
  api.on("POST", "/v1/handoff", Reply{204, "", {}, "application/json"});
  start();
  sign_in_directly(ada(), net::test::access_token("a"));  // a token exists, and still none is sent
  platform::run_sync(runtime, backend->web_handoff(backend::HandoffKind::user));
  EXPECT_TRUE(api.requests_to("POST", "/v1/handoff").empty());

  backend->services()->get().telemetry->set_enabled(true);
  platform::set_log_level_rules(platform::LogLevel::debug, {});
  platform::LogCapture log;
  platform::run_sync(runtime, backend->web_handoff(backend::HandoffKind::user));
  const auto sent = api.requests_to("POST", "/v1/handoff");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"src":"web","kind":"user"})");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  for (const char* header : {"Authorization", "X-Install-Id", "X-QV-Client"}) EXPECT_FALSE(sent[0].header(header)) << header;
  EXPECT_FALSE(log.contains("web handoff not counted"));

  api.on("POST", "/v1/handoff", json_reply(R"({"title":"Not Found","status":404})", 404));
  platform::run_sync(runtime, backend->web_handoff(backend::HandoffKind::collection));
  platform::set_log_level_rules(platform::LogLevel::info, {});
  EXPECT_TRUE(log.contains("web handoff not counted: "));
  EXPECT_EQ(api.requests_to("POST", "/v1/handoff").back().body, R"({"src":"web","kind":"collection"})");

  // Sign-in links are answered, never used.
  auto link = platform::run_sync(runtime, backend->auth_complete_link("code", "state"));
  ASSERT_FALSE(link);
  EXPECT_EQ(backend::app_error_debug_text(link.error()),
            "AppError { code: Conflict, message: \"This sign-in link can't be used here. Start signing in from the "
            "app.\", details: None }");
  auto incomplete = platform::run_sync(runtime, backend->auth_complete_link("", "state"));
  ASSERT_FALSE(incomplete);
  EXPECT_EQ(incomplete.error().message, "The sign-in link is incomplete.");
  EXPECT_TRUE(std::holds_alternative<core::session_state::SignedIn>(auth().state()));
}

TEST_F(AccountCommandsTest, RecoveryModeRefusesEveryAccountCommand) {
  auto broken = std::make_shared<backend::RealBackend>(config, std::nullopt,
                                                       backend::LibraryFailure{"library.db: disk I/O error", true},
                                                       backend_event_sink(events));
  broken->attach_runtime(runtime);
  use(broken);
  const std::string refused =
      R"({"code":"INTERNAL","message":"The app couldn't open its library: library.db: disk I/O error"})";
  const std::string profile =
      R"({"profile":{"handle":"ada","displayName":"Ada","showNsfw":false,"acceptTerms":true,"confirmAge":true}})";
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
           {"auth_state", "{}"},
           {"auth_sign_in", "{}"},
           {"auth_cancel_sign_in", "{}"},
           {"auth_sign_out", "{}"},
           {"auth_complete_profile", profile},
           {"account_become_creator", "{}"},
           {"catalog_get", R"({"path":"/v1/mods"})"}}) {
    EXPECT_EQ(call(name, args).text, refused) << name;
  }
  // The path check comes first.
  EXPECT_EQ(call("catalog_get", R"({"path":"/v1/me"})").text,
            R"({"code":"VALIDATION","message":"/v1/me isn't a catalog path."})");
  platform::set_log_level_rules(platform::LogLevel::trace, {});
  platform::LogCapture log;
  platform::run_sync(runtime, broken->web_handoff(backend::HandoffKind::mod));
  platform::set_log_level_rules(platform::LogLevel::info, {});
  EXPECT_TRUE(log.records().empty());
  EXPECT_TRUE(api.requests().empty());
}

}  // namespace
}  // namespace qv::commands
