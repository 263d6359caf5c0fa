// The credential store and the sign-in against a keyring that never answers: a locked one whose
// prompt nobody answers, and one that holds every call. Each call gives up after its time limit,
// dismisses the prompt, logs it and fails; the sign-in ends signed out instead of waiting forever.
// Run in a private D-Bus session (the fake takes the Secret Service's name there).
#include "fake_secret_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "identity_fakes.hpp"
#include "qv/core/clock.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/core/session/session_records.hpp"
#include "qv/net/sign_in/credential_secret_store.hpp"
#include "qv/net/sign_in/identity_client.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"

namespace qv::net {
namespace {

using namespace std::chrono_literals;
using test::FakeSecretService;
using test::IdpReply;

constexpr auto kLimit = 200ms;
// A prompt comes only after the session is opened and the collection asked to unlock, which a busy
// machine under the sanitizers may not reach within 200 ms: the calls that must show one (and then
// take it away) get the time to show it.
constexpr auto kPromptLimit = 1500ms;
// Far above the limit: a call that hangs shows as a failure, not as a test that never ends.
constexpr auto kGivenUpWithin = 10s;

FakeSecretService& keyring() {
  static FakeSecretService service;  // one per process: libsecret keeps its connection to the service
  return service;
}

class UnansweredKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") || !keyring().owns_name()) {
      GTEST_SKIP() << "needs a private session bus without a keyring: run under dbus-run-session";
    }
  }
};

TEST_F(UnansweredKeyring, EachCallGivesUpAtItsLimitDismissesThePromptAndSaysSo) {
  struct Case {
    const char* name;
    FakeSecretService::Mode mode;
    std::function<std::optional<std::string>(CredentialSecretStore&)> call;  // the error's text
  };
  auto error_of = [](const auto& result) -> std::optional<std::string> {
    if (result) return std::nullopt;
    return result.error().message();
  };
  const std::vector<Case> cases = {
      {"write, prompt", FakeSecretService::Mode::PromptNeverAnswered,
       [&](auto& s) { return error_of(s.set(core::kSessionSecretKey, core_types::SecretText("{}"))); }},
      {"read, prompt", FakeSecretService::Mode::PromptNeverAnswered,
       [&](auto& s) { return error_of(s.get(core::kSessionSecretKey)); }},
      {"write, silent", FakeSecretService::Mode::Silent,
       [&](auto& s) { return error_of(s.set(core::kSessionSecretKey, core_types::SecretText("{}"))); }},
      {"read, silent", FakeSecretService::Mode::Silent,
       [&](auto& s) { return error_of(s.get(core::kSessionSecretKey)); }},
      {"delete, silent", FakeSecretService::Mode::Silent,
       [&](auto& s) { return error_of(s.remove(core::kSessionSecretKey)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool prompted = c.mode == FakeSecretService::Mode::PromptNeverAnswered;
    const auto limit = prompted ? kPromptLimit : kLimit;
    CredentialSecretStore store(std::string(kCredentialServiceName), limit);
    keyring().set_mode(c.mode);
    const auto prompts_before = std::ranges::count(keyring().calls(), std::string("Prompt.Dismiss"));
    platform::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    auto error = c.call(store);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "Internal error: credential store: the keyring did not answer within " + std::to_string(limit.count()) + " ms");
    EXPECT_GE(took, limit);
    EXPECT_LT(took, kGivenUpWithin);
    EXPECT_TRUE(log.has_message("the keyring did not answer in time; the call was given up"));
    if (prompted) {
      // The prompt that was shown is taken away again, so a password typed later changes nothing.
      auto dismissed = [&] { return std::ranges::count(keyring().calls(), std::string("Prompt.Dismiss")) > prompts_before; };
      for (int i = 0; i < 100 && !dismissed(); ++i) std::this_thread::sleep_for(20ms);
      EXPECT_TRUE(dismissed());
      EXPECT_TRUE(keyring().wait_for_call("Prompt.Prompt", 0ms));
    }
  }
}

TEST_F(UnansweredKeyring, BeforeASignInALockedKeyringIsAskedToUnlockAndRefusesOnlyWhenItStaysLocked) {
  struct Case {
    const char* name;
    FakeSecretService::Mode mode;
    bool ready;
    const char* logged;
  };
  const Case cases[] = {
      {"the password is typed", FakeSecretService::Mode::PromptAnswered, true, "the keyring was unlocked to keep the sign-in"},
      {"nobody answers", FakeSecretService::Mode::PromptNeverAnswered, false, "the keyring stays locked"},
  };
  keyring().set_collection_locked(true);
  struct Unlocked {
    ~Unlocked() { keyring().set_collection_locked(false); }
  } unlocked_after;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keyring().set_mode(c.mode);
    const auto prompts_before = std::ranges::count(keyring().calls(), std::string("Prompt.Prompt"));
    CredentialSecretStore store(std::string(kCredentialServiceName), kPromptLimit);
    platform::LogCapture log;
    auto ready = store.ready_to_keep();
    // The keyring's prompt was shown in both.
    EXPECT_GT(std::ranges::count(keyring().calls(), std::string("Prompt.Prompt")), prompts_before);
    EXPECT_TRUE(log.has_message(c.logged));
    if (c.ready) {
      EXPECT_TRUE(ready) << ready.error().message();
    } else {
      ASSERT_FALSE(ready);
      EXPECT_EQ(ready.error(), core_types::CoreError::permission_denied(std::string(kKeyringLocked)));
    }
  }
}

TEST_F(UnansweredKeyring, ASignInWhoseSessionCannotBeStoredEndsSignedOutWithTheStoresError) {
  keyring().set_mode(FakeSecretService::Mode::PromptNeverAnswered);
  platform::Runtime runtime(2, 4);
  test::FakeServer provider;
  test::FakeServer api;
  auto browser = std::make_shared<test::TestBrowser>();
  provider.script("POST /user_management/authenticate",
                  {IdpReply{200, test::authenticate_answer(test::access_token("a", "sess_a"), "rt-first")}});
  api.script("GET /v1/me", {IdpReply{200, R"({"user":{"id":"user_1","email":"ada@example.com"},"profile":{"handle":"ada","displayName":"Ada"}})"}});
  browser->requests = [](const std::string& state) {
    return std::vector<std::string>{"/callback?state=" + state + "&code=code-xyz"};
  };
  auto config = *IdentityConfig::create(provider.base_url(), "client_123");
  auto api_config = *ClientConfig::create(api.base_url(), "1.0.0", "stable", "install-1", 5s);
  core::CorePorts ports;
  ports.identity = test::identity_client_over(config, api_config, runtime, browser);
  ports.secrets = std::make_shared<CredentialSecretStore>(std::string(kCredentialServiceName), kLimit);
  ports.clock = std::make_shared<core::SystemClock>();
  core::AuthService auth(ports);

  platform::LogCapture log;
  auto signed_in = platform::run_sync(runtime, auth.sign_in());
  ASSERT_FALSE(signed_in);
  EXPECT_EQ(signed_in.error().message(), "Internal error: credential store: the keyring did not answer within 200 ms");
  EXPECT_EQ(auth.state(), core::SessionState{core::session_state::SignedOut{}});
  EXPECT_TRUE(log.has_message("the keyring did not answer in time; the call was given up"));
  EXPECT_FALSE(log.contains("rt-first"));
  // Nothing was kept in memory either: there is no session to renew or to sign out of.
  EXPECT_FALSE(platform::run_sync(runtime, auth.access_token()));
}

}  // namespace
}  // namespace qv::net
