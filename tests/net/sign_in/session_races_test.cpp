// Sign-in, renewals and sign-out of the one session at the same moment, repeated many times in one
// run: the sign-in service over the real identity client against a fake identity provider and web
// API on 127.0.0.1. Whatever the order, a sign-out that succeeded is the last word: no renewal that
// was on its way brings the session back, in memory or in the keyring.
#include "../../support/stress_rounds.hpp"

#include <gtest/gtest.h>

#include <future>
#include <random>
#include <thread>

#include "identity_fakes.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../../support/memory_secret_store.hpp"
#include "qv/net/sign_in/identity_client.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::net {
namespace {

using namespace std::chrono_literals;
using test::IdpReply;

template <class T>
std::future<T> in_thread(platform::Runtime& runtime, std::function<asio::awaitable<T>()> call) {
  return std::async(std::launch::async, [&runtime, call] { return platform::run_sync(runtime, call()); });
}

TEST(SessionRaces, RenewalsOnTheirWayNeverUndoASignOut) {
  const int rounds = qv::testing::stress_rounds(12);
  platform::Runtime runtime(4, 8);
  test::FakeServer provider;
  test::FakeServer api;
  auto browser = std::make_shared<test::TestBrowser>();
  const std::string access = test::access_token("a", "sess_a");
  // Renewals take a moment at the provider, so that a sign-out lands while some are on their way.
  provider.script("POST /user_management/authenticate", {IdpReply{200, test::authenticate_answer(access, "rt-1"), 2ms}});
  provider.script("GET /user_management/sessions/logout", {IdpReply{200, ""}});
  api.script("GET /v1/me", {IdpReply{200, R"({"user":{"id":"user_1","email":"ada@example.com"},"profile":{"handle":"ada","displayName":"Ada"}})"}});
  api.script("POST /v1/auth/sign-out", {IdpReply{204, ""}});
  browser->requests = [](const std::string& state) {
    return std::vector<std::string>{"/callback?state=" + state + "&code=code-xyz"};
  };
  auto config = *IdentityConfig::create(provider.base_url(), "client_123");
  auto api_config = *ClientConfig::create(api.base_url(), "1.0.0", "stable", "install-1", 5s);
  auto identity = test::identity_client_over(config, api_config, runtime, browser);
  auto store = std::make_shared<core_types::MemorySecretStore>();
  core::CorePorts ports;
  ports.secrets = store;
  ports.identity = identity;
  ports.clock = std::make_shared<core::SystemClock>();
  core::AuthService auth(ports);

  std::mt19937 random(20261218);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    // A sign-in while renewals of the signed-out session run: it ends signed in.
    auto signing_in = in_thread<core::CoreResult<core::SessionState>>(runtime, [&] { return auth.sign_in(); });
    std::vector<std::future<core::SessionState>> renewals;
    for (int i = 0; i < 2; ++i) renewals.push_back(in_thread<core::SessionState>(runtime, [&] { return auth.refresh(); }));
    ASSERT_EQ(signing_in.wait_for(10s), std::future_status::ready);
    auto signed_in = signing_in.get();
    ASSERT_TRUE(signed_in) << signed_in.error().message();
    for (auto& r : renewals) ASSERT_EQ(r.wait_for(10s), std::future_status::ready);
    renewals.clear();
    ASSERT_TRUE(std::holds_alternative<core::session_state::SignedIn>(auth.state()));

    // Renewals and a sign-out at once.
    for (int i = 0; i < 3; ++i) renewals.push_back(in_thread<core::SessionState>(runtime, [&] { return auth.refresh(); }));
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    auto signing_out = in_thread<core::CoreResult<core::SessionState>>(runtime, [&] { return auth.sign_out(); });
    ASSERT_EQ(signing_out.wait_for(10s), std::future_status::ready);
    auto signed_out = signing_out.get();
    ASSERT_TRUE(signed_out) << signed_out.error().message();
    for (auto& r : renewals) ASSERT_EQ(r.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(std::holds_alternative<core::session_state::SignedOut>(auth.state()));
    EXPECT_FALSE(store->entry(core::kSessionSecretKey));
    EXPECT_FALSE(platform::run_sync(runtime, auth.access_token()));
  }
}

}  // namespace
}  // namespace qv::net
