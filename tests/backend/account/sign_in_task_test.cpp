// The sign-in task with a scripted identity client: the browser's callback is released by the
// test, after which the test may cancel; nothing secret reaches the log.
#include "qv/platform/async/async_signal.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <future>

#include "core_ports_fixture.hpp"
#include "qv/backend/account/sign_in_task.hpp"
#include "../../support/memory_secret_store.hpp"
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
    co_return std::unexpected(core_types::CoreError::offline("no"));
  }
  core::CoreTask<core::AuthUser> fetch_me(core_types::SecretText) override { co_return *user; }
  asio::awaitable<void> sign_out(core_types::SecretText) override { co_return; }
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
    auto p = ports();
    p.secrets = std::make_shared<core_types::MemorySecretStore>();
    p.identity = identity;
    auth = std::make_shared<core::AuthService>(p);
    WiredServices wired;
    wired.ports = p;
    wired.auth = auth;
    backend = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, std::move(wired), nullptr);
  }
  // Starts the task; gives its end.
  std::future<void> start() {
    return platform::spawn(runtime.executor(), run_sign_in_task(auth, backend, [this]() -> asio::awaitable<void> {
                            ++loaded_me;
                            co_return;
                          }),
                          asio::use_future);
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
  std::atomic<int> loaded_me{0};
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
  EXPECT_EQ(loaded_me, 1);
  for (const char* secret : {"access-secret", "refresh-secret", "sign-in-code", "state-secret"}) {
    EXPECT_FALSE(log.contains(secret)) << secret;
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
}

}  // namespace
}  // namespace qv::backend
