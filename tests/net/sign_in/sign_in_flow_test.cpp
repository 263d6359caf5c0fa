// The sign-in service over the real identity client: sign-in through the browser, a renewal and a
// sign-out against the fake identity provider and web API, with no secret in any log record.
#include "identity_fakes.hpp"

#include <gtest/gtest.h>

#include "qv/core/session/auth_service.hpp"
#include "../../support/memory_secret_store.hpp"
#include "qv/net/sign_in/identity_client.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/log.hpp"

namespace qv::net {
namespace {

using namespace std::chrono_literals;
using test::IdpReply;

class StepClock final : public core::Clock {
 public:
  platform::TimePoint now() override {
    std::lock_guard lock(mutex);
    return platform::now() + offset;
  }
  std::mutex mutex;
  std::chrono::nanoseconds offset{0};
};

TEST(SignInFlow, SignInRenewalAndSignOutLeaveNoSecretInTheLog) {
  platform::Runtime runtime(2, 4);
  test::FakeServer provider;
  test::FakeServer api;
  auto browser = std::make_shared<test::TestBrowser>();
  const std::string first_access = test::access_token("a", "sess_a");
  const std::string second_access = test::access_token("b", "sess_b");
  provider.script("POST /user_management/authenticate",
                  {IdpReply{200, test::authenticate_answer(first_access, "rt-first")},
                   IdpReply{200, test::authenticate_answer(second_access, "rt-second")}});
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
  auto clock = std::make_shared<StepClock>();
  core::CorePorts ports;
  ports.secrets = store;
  ports.identity = identity;
  ports.clock = clock;
  core::AuthService auth(ports);

  platform::set_log_level_rules(platform::LogLevel::trace, {});
  platform::LogCapture capture;
  auto signed_in = platform::run_sync(runtime, auth.sign_in());
  ASSERT_TRUE(signed_in) << signed_in.error().message();
  EXPECT_TRUE(std::holds_alternative<core::session_state::SignedIn>(*signed_in));
  EXPECT_EQ(platform::run_sync(runtime, auth.access_token())->expose(), first_access);

  // 50 minutes on, the token is past 80 % of its hour: renewed once.
  {
    std::lock_guard lock(clock->mutex);
    clock->offset = 50min;
  }
  EXPECT_EQ(platform::run_sync(runtime, auth.access_token())->expose(), second_access);
  EXPECT_EQ((*auth.load_session())->refresh_token.expose(), "rt-second");
  EXPECT_EQ(provider.requests("/user_management/authenticate").size(), 2u);

  EXPECT_EQ(platform::run_sync(runtime, auth.sign_out()), core::CoreResult<core::SessionState>(core::session_state::SignedOut{}));
  EXPECT_FALSE(store->entry(core::kSessionSecretKey));
  EXPECT_EQ(api.requests("/v1/auth/sign-out").size(), 1u);
  ASSERT_EQ(provider.requests("/user_management/sessions/logout").size(), 1u);
  EXPECT_EQ(provider.requests("/user_management/sessions/logout")[0].target,
            "/user_management/sessions/logout?session_id=sess_b");
  platform::set_log_level_rules(platform::LogLevel::info, {});

  auto exchange = *json::parse(provider.requests("/user_management/authenticate")[0].body);
  const std::string verifier = *exchange.find("code_verifier")->as_string();
  for (const auto& secret : {first_access, second_access, std::string("rt-first"), std::string("rt-second"),
                             std::string("code-xyz"), verifier}) {
    EXPECT_FALSE(capture.contains(secret)) << "a secret reached the log";
  }
}

}  // namespace
}  // namespace qv::net
