#pragma once
// The studio's project, member, media and analytics commands over a real backend and the fakes of
// real_backend_commands_fixture.hpp, with a capture of every log record (the bearer token must
// never reach one, nor a reply or a request).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "qv/commands/studio/studio_project_commands.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "real_backend_commands_fixture.hpp"
#include "signed_in_user.hpp"

namespace qv::commands::studio_test {

using namespace std::chrono_literals;
using net::testing::json_reply;
using net::testing::Reply;

inline constexpr std::string_view kStudioToken = "access-studio-7f3a9c";
inline constexpr std::string_view kStudioSignedOut =
    R"(err {"code":"NOT_SIGNED_IN","message":"Sign in to Quorvel to do this."})";

inline std::string studio_validation(std::string_view message) {
  return fmt::format(R"(err {{"code":"VALIDATION","message":"{}"}})", message);
}

// The shell's refusal of a call without a required key.
inline std::string missing_key(std::string_view command, std::string_view key) {
  return fmt::format(R"(err "invalid args `{1}` for command `{0}`: command {0} missing required key {1}")", command, key);
}

// A project record of the web API; `extra` members are added at the end (",\"k\":v"), `kind` and
// `status` are JSON values.
inline std::string wire_project(std::string_view id, std::string_view extra = "", std::string_view kind = R"("asset-pack")",
                                std::string_view status = R"("published")") {
  return fmt::format(
      R"({{"id":"{}","ref":{{"owner":"x1","slug":"road-pack"}},"name":"Road Pack","summary":"Roads","status":{},)"
      R"("kind":{},"rating":{{"count":2,"avg":4.5}},"createdAt":"2025-01-02T03:04:05Z","updatedAt":"2025-02-03T04:05:06Z"{}}})",
      id, status, kind, extra);
}

class StudioCommandsTest : public fixtures::RealBackendCommandsTest {
 protected:
  void SetUp() override {
    RealBackendCommandsTest::SetUp();
    wire_backend();
    if (HasFatalFailure()) return;
    CommandTable table;
    add_studio_project_commands(table, *state, runtime);
    use_commands(std::move(table));
  }
  void TearDown() override {
    runtime.stop();
    // Neither a log record nor a request's target or body ever carries the token.
    EXPECT_FALSE(logs.contains(kStudioToken));
    for (const auto& r : api.requests()) {
      EXPECT_EQ(r.target.find(kStudioToken), std::string::npos) << r.target;
      EXPECT_EQ(r.body.find(kStudioToken), std::string::npos) << r.body;
    }
  }

  void sign_in() {
    ASSERT_TRUE(auth().complete_sign_in(test_accounts::ada_signed_in(platform::now(), std::string(kStudioToken), "rt-1")));
  }

  // "ok <reply>" or "err <reply>"; the answer is also checked for the token.
  std::string call(std::string_view name, std::string_view args = "{}") {
    std::string text = RealBackendCommandsTest::call(name, args);
    EXPECT_EQ(text.find(kStudioToken), std::string::npos) << text;
    return text;
  }

  // Every log record from the fixture's start.
  platform::LogCapture logs;
};

}  // namespace qv::commands::studio_test
