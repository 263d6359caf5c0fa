// The two account steps that renew the session after the web service changed the account (the
// profile completed elsewhere, the creator terms accepted): a renewal the identity provider
// refused or could not answer is warned about with the provider's own error, over a real backend
// whose web service and identity provider are a server on 127.0.0.1.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qv/backend/account/account_profile_check.hpp"
#include "session_task_fixture.hpp"

namespace qv::backend {
namespace {

class RenewalAfterAccountChange : public session_test::SessionTaskFixture {
 protected:
  void SetUp() override {
    on("GET", "/v1/me", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          R"({"user":{"id":"user_a","email":"a@example.com"},"profile":{"handle":"ada","displayName":"Ada"}})",
          "application/json");
    });
    on("POST", "/v1/me/creator", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{}", "application/json");
    });
    // Every other POST is the identity provider's renewal.
    server.server.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(seen_mutex);
        seen.push_back(session_test::SeenRequest{"POST", req.path, "", ""});
      }
      std::lock_guard lock(answer_mutex);
      res.status = token_status;
      if (!token_body.empty()) res.set_content(token_body, "application/json");
    });
    start();
  }
  void sign_in_without_handle() {
    core::AuthUser user;
    user.id = "user_a";
    user.email = "a@example.com";
    const auto now = platform::now();
    core::CachedToken token{core_types::SecretText("access-a"), core_types::SecretText("refresh-a"), now,
                            now + std::chrono::hours(1)};
    ASSERT_TRUE(services().auth->complete_sign_in(core::SignInResult{user, std::move(token)}));
  }

  std::mutex answer_mutex;
  int token_status = 503;
  std::string token_body;
};

TEST_F(RenewalAfterAccountChange, AFailedRenewalIsWarnedAboutWithTheIdentityProvidersError) {
  struct Renewal {
    const char* name;
    int status;
    const char* body;
    std::string error;  // the core error the provider's answer gives
    bool signed_out;
  };
  const Renewal renewals[] = {
      {"provider unreachable", 503, "", "The platform returned an error (503): HTTP 503", false},
      {"session refused", 400, R"({"error":"invalid_grant","error_description":"Refresh token already used"})",
       "You need to sign in to do this.", true},
  };
  struct Caller {
    const char* name;
    const char* target;
    std::string warning;
    bool creator_opt_in;
  };
  const Caller callers[] = {
      {"profile completed elsewhere", "qv_app::backend::real", "session refresh after /v1/me failed: ", false},
      {"creator opt-in", "qv_app::backend::real::creator", "session refresh after the creator opt-in failed: ", true},
  };
  for (const Caller& caller : callers) {
    for (const Renewal& renewal : renewals) {
      SCOPED_TRACE(std::string(caller.name) + ", " + renewal.name);
      {
        std::lock_guard lock(answer_mutex);
        token_status = renewal.status;
        token_body = renewal.body;
      }
      sign_in_without_handle();
      platform::LogCapture log;
      if (caller.creator_opt_in) {
        auto reply = platform::run_sync(runtime, backend->account_become_creator());
        ASSERT_TRUE(reply) << reply.error().message;  // the failed renewal does not fail the command
      } else {
        platform::run_sync(runtime, load_me_with_refresh(backend));
      }
      std::vector<std::string> warnings;
      for (const auto& record : log.records()) {
        if (record.message.starts_with(caller.warning)) {
          EXPECT_EQ(record.level, platform::LogLevel::warn);
          EXPECT_EQ(record.target, caller.target);
          warnings.push_back(record.message);
        }
      }
      EXPECT_EQ(warnings, std::vector<std::string>{caller.warning + renewal.error});
      EXPECT_EQ(std::holds_alternative<core::session_state::SignedOut>(services().auth->state()), renewal.signed_out);
    }
  }
}

}  // namespace
}  // namespace qv::backend
