// The sign-in task with a scripted identity client: the browser's callback is released by the
// test, after which the test may cancel; nothing secret reaches the log. The account check that
// ends a sign-in reads "/v1/me" from the web service, a server on 127.0.0.1.
#include "qv/platform/async/async_signal.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "core_ports_fixture.hpp"
#include "session_task_fixture.hpp"
#include "qv/backend/account/auth_state_reshape.hpp"
#include "qv/backend/account/sign_in_task.hpp"
#include "../../support/loopback_server.hpp"
#include "../../support/memory_secret_store.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {
namespace {
using namespace std::chrono_literals;

// The callback arrives when the test fires `arrive`; the sign-in code and tokens are secrets.
class ScriptedIdentity final : public core::IdentityClient {
 public:
  std::shared_ptr<platform::AsyncSignal> arrive = platform::AsyncSignal::create();
  std::promise<void> waiting;  // set once the callback wait began
  std::optional<core::AuthUser> user;
  // The account as the identity provider reads it after a renewal; `user` when none.
  std::optional<core::AuthUser> renewed_user;

  core::CoreTask<core::PendingSignIn> begin_sign_in(core::SignInMethod) override {
    co_return core::PendingSignIn{"state-secret", "https://auth.example.com/authorize?code=sign-in-code", std::nullopt,
                                  std::nullopt, core::SignInMethod::Loopback};
  }
  core::CoreTask<core::SignInResult> await_callback(core::PendingSignIn, core::SignInCancel) override {
    waiting.set_value();
    std::error_code ec;
    co_await arrive->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return core::SignInResult{*user, core::CachedToken{core_types::SecretText("access-secret"),
                                                          core_types::SecretText("refresh-secret"), {}, {}}};
  }
  core::CoreTask<core::CachedToken> refresh(core_types::SecretText) override {
    if (!renewed_user) co_return std::unexpected(core_types::CoreError::offline("no"));
    co_return core::CachedToken{core_types::SecretText("access-renewed"), core_types::SecretText("refresh-renewed"), {}, {}};
  }
  core::CoreTask<core::AuthUser> fetch_me(core_types::SecretText) override {
    co_return renewed_user ? *renewed_user : *user;
  }
  asio::awaitable<void> sign_out(core_types::SecretText) override {
    ++sign_outs;
    co_return;
  }
  std::atomic<int> sign_outs{0};
  core::CoreTask<core::AuthUser> update_profile(core::ProfileSetup, core_types::SecretText) override { co_return *user; }
};

core::AuthUser account(std::optional<std::string> handle) {
  core::AuthUser u;
  u.id = "user_1";
  u.email = "ada@example.com";
  u.handle = std::move(handle);
  return u;
}

class SignInTask : public core::test::CorePortsTest {
 protected:
  void SetUp() override {
    CorePortsTest::SetUp();
    web.server.Get("/v1/me", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(web_mutex);
      ++me_reads;
      res.set_content(me_reply, "application/json");
    });
    web.start();
    auto p = ports();
    p.secrets = std::make_shared<core_types::MemorySecretStore>();
    p.identity = identity;
    auth = std::make_shared<core::AuthService>(p);
    WiredServices wired;
    wired.ports = p;
    wired.auth = auth;
    wired.platform = web_platform();
    backend = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, std::move(wired), nullptr);
  }
  void TearDown() override { web.stop(); }
  // The web API client over the server on 127.0.0.1.
  std::shared_ptr<net::PlatformClient> web_platform() {
    auto config = net::ClientConfig::create("http://127.0.0.1:" + std::to_string(web.port()), "1.4.0", "stable",
                                            "install-1", std::chrono::seconds(10));
    auto http = net::build_api_http_client(*config, runtime.transfer_executor());
    net::ApiClient client(*http, *config, std::make_shared<net::FixedTokenSource>("web-token"));
    return std::make_shared<net::PlatformClient>(client, platform::Url::parse("https://site.test/").value());
  }
  // Starts the task; gives its end.
  std::future<void> start() { return start_over(backend); }
  std::future<void> start_over(RealBackendHandle over) {
    return platform::spawn(runtime.executor(), run_sign_in_task(auth, std::move(over)), asio::use_future);
  }
  int reads_of_me() {
    std::lock_guard lock(web_mutex);
    return me_reads;
  }
  void answer_me(std::string reply) {
    std::lock_guard lock(web_mutex);
    me_reply = std::move(reply);
  }
  std::vector<std::string> messages(const platform::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& r : log.records()) {
      if (r.target == "qv_app::backend::real") out.push_back(r.message);
    }
    return out;
  }

  platform::Runtime runtime{2, 2};
  std::shared_ptr<ScriptedIdentity> identity = std::make_shared<ScriptedIdentity>();
  std::shared_ptr<core::AuthService> auth;
  std::shared_ptr<RealBackend> backend;
  qv::testing::LoopbackServer web;
  std::mutex web_mutex;
  int me_reads = 0;
  std::string me_reply = R"({"user":{"id":"user_1","email":"ada@example.com"}})";
};

TEST_F(SignInTask, AnAccountWithoutAProfileNeedsOne) {
  identity->user = account(std::nullopt);
  platform::LogCapture log;
  auto done = start();
  identity->waiting.get_future().wait();
  EXPECT_TRUE(std::holds_alternative<core::session_state::SigningIn>(auth->state()));
  identity->arrive->fire();
  done.get();
  EXPECT_TRUE(std::holds_alternative<core::session_state::NeedsProfile>(auth->state()));
  EXPECT_EQ(messages(log), std::vector<std::string>{"sign-in finished: needsProfile"});
  EXPECT_EQ(reads_of_me(), 1);  // the web service lists no profile yet
  for (const char* secret : {"access-secret", "refresh-secret", "sign-in-code", "state-secret"}) {
    EXPECT_FALSE(log.contains(secret)) << secret;
  }
}

// The account check at the end of a sign-in that left the account without a handle: the web
// service's profile, when it has one, makes the account signed in after one renewal; a backend
// whose library did not open asks nothing.
TEST_F(SignInTask, TheAccountCheckAfterTheSignInTakesUpAProfileCompletedOnTheWeb) {
  identity->user = account(std::nullopt);
  identity->renewed_user = account("ada");
  answer_me(R"({"user":{"id":"user_1","email":"ada@example.com"},"profile":{"handle":"ada","displayName":"Ada"}})");
  auto recovery = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt,
                                                LibraryFailure{"library.db: file is not a database", true}, nullptr);
  struct Case {
    const char* name;
    RealBackendHandle over;
    int reads;
    bool signed_in;
  };
  const Case cases[] = {
      {"library not open", recovery, 0, false},
      {"library open", backend, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    identity->waiting = std::promise<void>();
    identity->arrive = platform::AsyncSignal::create();
    platform::LogCapture log;
    auto done = start_over(c.over);
    identity->waiting.get_future().wait();
    identity->arrive->fire();
    done.get();
    EXPECT_EQ(reads_of_me(), c.reads);
    EXPECT_EQ(std::holds_alternative<core::session_state::SignedIn>(auth->state()), c.signed_in);
    EXPECT_EQ(messages(log), std::vector<std::string>{"sign-in finished: needsProfile"});
  }
}

TEST_F(SignInTask, ASecondSignInFailsAndACancelAfterTheCallbackRestoresTheState) {
  identity->user = account("ada");
  platform::LogCapture log;
  auto first = start();
  identity->waiting.get_future().wait();
  start().get();  // the second one ends at once
  EXPECT_EQ(messages(log), std::vector<std::string>{"sign-in failed: A sign-in is already in progress."});
  EXPECT_TRUE(std::holds_alternative<core::session_state::SigningIn>(auth->state()));

  auth->cancel_sign_in();
  identity->arrive->fire();  // the callback still arrives: its tokens are discarded
  first.get();
  EXPECT_EQ(auth->state(), core::SessionState{core::session_state::SignedOut{}});
  EXPECT_EQ(messages(log), (std::vector<std::string>{"sign-in failed: A sign-in is already in progress.",
                                                     "sign-in finished: signedOut"}));
  EXPECT_FALSE(auth->load_session().value());
  EXPECT_EQ(reads_of_me(), 0);  // the account check had nothing to complete
}

// The four sign-in commands' operations over the same service, on one worker thread (so that the
// sign-in that auth_sign_in starts runs only once the operation waits) and with the waits on a
// clock the test moves.
class SignInCommands : public SignInTask {
 protected:
  void SetUp() override {
    SignInTask::SetUp();
    backend = wired_backend(auth, true);
  }
  std::shared_ptr<RealBackend> wired_backend(std::shared_ptr<core::AuthService> service, bool configured) {
    WiredServices wired;
    wired.ports = ports();
    wired.ports.identity = identity;
    wired.auth = std::move(service);
    wired.identity_configured = configured;
    wired.sleeper = sleeper;
    wired.platform = web_platform();
    return std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, std::move(wired), nullptr);
  }
  template <class T>
  std::future<T> call(asio::awaitable<T> operation) {
    return platform::spawn(worker.executor(), std::move(operation), asio::use_future);
  }
  static AuthState reshaped(const core::SessionState& state) { return reshape_auth_state(state).value(); }
  std::size_t auth_events() const {
    return static_cast<std::size_t>(std::ranges::count_if(
        events->events, [](const core::CoreEvent& e) { return std::holds_alternative<core::AuthChanged>(e); }));
  }

  platform::Runtime worker{1, 1};
  std::shared_ptr<session_test::ManualTaskClock> sleeper = std::make_shared<session_test::ManualTaskClock>();
};

TEST_F(SignInCommands, SignInAnswersTheFirstChangeAndCancelAndSignOutTheStateAfterThem) {
  identity->user = account("ada");
  platform::LogCapture log;
  auto signing_in = call(backend->auth_sign_in());
  identity->waiting.get_future().wait();  // the started sign-in waits for the browser
  // The operation looked before the sign-in ran, and answers after the pause that follows.
  if (!sleeper->requested().empty()) sleeper->advance(10ms);
  const AuthState started = signing_in.get().value();
  const auto* signing = std::get_if<AuthSigningIn>(&started.state);
  ASSERT_NE(signing, nullptr);
  EXPECT_EQ(signing->method, SignInMethod::loopback);
  const std::size_t pauses = sleeper->requested().size();
  EXPECT_LE(pauses, 1u);

  // While a sign-in runs, a second call answers its state at once and starts nothing.
  EXPECT_EQ(call(backend->auth_sign_in()).get().value(), reshaped(auth->state()));
  EXPECT_EQ(sleeper->requested().size(), pauses);
  EXPECT_TRUE(messages(log).empty());

  // The cancel puts the state from before the sign-in back, with one event; the ended sign-in
  // sends none.
  const std::size_t before_cancel = auth_events();
  EXPECT_EQ(call(backend->auth_cancel_sign_in()).get().value(), AuthState{AuthSignedOut{}});
  EXPECT_EQ(auth_events(), before_cancel + 1);
  identity->arrive->fire();  // the callback still arrives; the cancelled sign-in ends on it
  while (messages(log).empty()) std::this_thread::yield();
  EXPECT_EQ(messages(log), std::vector<std::string>{"sign-in finished: signedOut"});
  EXPECT_EQ(auth_events(), before_cancel + 1);
  // A cancel without a sign-in, and a sign-out while signed out: the state as it is, no event, no
  // call to the identity provider.
  EXPECT_EQ(call(backend->auth_cancel_sign_in()).get().value(), AuthState{AuthSignedOut{}});
  EXPECT_EQ(call(backend->auth_sign_out()).get().value(), AuthState{AuthSignedOut{}});
  EXPECT_EQ(auth_events(), before_cancel + 1);
  EXPECT_EQ(identity->sign_outs, 0);
}

TEST_F(SignInCommands, AuthStateWaitsForTheRestoreAtMostFiveSeconds) {
  // The gate opens: the answer follows at once.
  auto restored = call(backend->auth_state());
  ASSERT_TRUE(sleeper->wait_for_pending(5s));
  EXPECT_EQ(restored.wait_for(0s), std::future_status::timeout);
  auth->mark_restored();
  EXPECT_EQ(restored.get().value(), AuthState{AuthSignedOut{}});
  EXPECT_EQ(call(backend->auth_state()).get().value(), AuthState{AuthSignedOut{}});

  // A gate that stays closed: the current state after 5 seconds.
  auto closed = std::make_shared<core::AuthService>(ports());
  auto other = wired_backend(closed, true);
  auto waiting = call(other->auth_state());
  ASSERT_TRUE(sleeper->wait_for_pending(5s));
  sleeper->advance(5s);
  EXPECT_EQ(waiting.get().value(), AuthState{AuthSignedOut{}});
}

TEST_F(SignInCommands, RecoveryModeAndAMissingClientIdRefuse) {
  const AppError library{ErrorCode::Internal, "The app couldn't open its library: library.db: file is not a database", {}};
  auto failed = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt,
                                              LibraryFailure{"library.db: file is not a database", true}, nullptr);
  EXPECT_EQ(call(failed->auth_state()).get().error(), library);
  EXPECT_EQ(call(failed->auth_sign_in()).get().error(), library);
  EXPECT_EQ(call(failed->auth_cancel_sign_in()).get().error(), library);
  EXPECT_EQ(call(failed->auth_sign_out()).get().error(), library);

  const AppError unconfigured{ErrorCode::Internal, "Sign-in isn't configured in this build (WORKOS_CLIENT_ID is missing).", {}};
  auto plain = wired_backend(auth, false);
  EXPECT_EQ(call(plain->auth_sign_in()).get().error(), unconfigured);
  EXPECT_TRUE(std::holds_alternative<core::session_state::SignedOut>(auth->state()));
  EXPECT_EQ(call(plain->auth_sign_out()).get().value(), AuthState{AuthSignedOut{}});
}

}  // namespace
}  // namespace qv::backend
