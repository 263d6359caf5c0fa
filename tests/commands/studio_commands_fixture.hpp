#pragma once
// The studio's project, member, media and analytics commands through the dispatcher with JSON
// arguments, over a real backend on a temporary data folder (a real library.db), the web API as a
// fake on 127.0.0.1 that records every request line as it arrived, the in-memory credential store
// and a capture of every log record (the bearer token must never reach one).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "../net/fake_web_api.hpp"
#include "../net/identity_fakes.hpp"
#include "qv/backend/real_backend_start.hpp"
#include "qv/commands/backend_event_sink.hpp"
#include "qv/commands/studio_project_commands.hpp"
#include "qv/core/auth_service.hpp"
#include "qv/core/memory_secret_store.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "repo_fixture.hpp"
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

class StudioEvents final : public EventSink {
 public:
  void emit(std::string_view, json::Value) override {}
};

class StudioCommandsTest : public store::test::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    config.data_dir = dir.path() / "data";
    config.logs_dir = dir.path() / "logs";
    config.api_base_url = api.base_url();
    config.app_version = "1.0.0";
    overrides.identity_api_base = provider.base_url();
    overrides.identity_client_id = "client_123";
    backend::WiringOptions options;
    options.secrets = secrets;
    backend = backend::start_real_backend(backend_event_sink(std::make_shared<StudioEvents>()), config, overrides, runtime,
                                          options);
    ASSERT_FALSE(backend->in_recovery_mode()) << backend->services().error().message;
    auth().mark_restored();
    state = std::make_unique<AppState>(config, backend);
    CommandTable table;
    add_studio_project_commands(table, *state, runtime);
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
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

  core::AuthService& auth() { return *backend->services()->get().auth; }

  void sign_in() {
    ASSERT_TRUE(auth().complete_sign_in(test_accounts::ada_signed_in(platform::now(), std::string(kStudioToken), "rt-1")));
  }

  // "ok <reply>" or "err <reply>"; the answer is also checked for the token.
  std::string call(std::string_view name, std::string_view args = "{}") {
    auto parsed = json::parse(args);
    EXPECT_TRUE(parsed) << args;
    auto done = std::make_shared<std::promise<CommandReply>>();
    auto answer = done->get_future();
    const bool known = dispatcher->dispatch(CommandCall{std::string(name), CallArgs(std::move(*parsed)),
                                                        [done](CommandReply r) { done->set_value(std::move(r)); }, nullptr});
    if (!known) return "<unknown command>";
    if (answer.wait_for(20s) != std::future_status::ready) return "<no reply>";
    CommandReply reply = answer.get();
    std::string text = (reply.ok ? "ok " : "err ") + reply.json_text();
    EXPECT_EQ(text.find(kStudioToken), std::string::npos) << text;
    return text;
  }

  // The studio's requests (the account reads a sign-in starts on its own left out).
  std::vector<net::testing::Recorded> own_requests() {
    std::vector<net::testing::Recorded> out;
    for (auto& r : api.requests()) {
      if (r.target == "/v1/me" || r.target == "/v1/me/settings") continue;
      out.push_back(std::move(r));
    }
    return out;
  }
  // Each request as "METHOD target body" (the target as it arrived, escapes unchanged).
  std::vector<std::string> seen() {
    std::vector<std::string> out;
    for (const auto& r : own_requests()) out.push_back(r.method + " " + r.target + (r.body.empty() ? "" : " " + r.body));
    return out;
  }

  platform::LogCapture logs;
  platform::Runtime runtime{2, 4};
  net::testing::FakeWebApi api;
  net::test::FakeServer provider;
  std::shared_ptr<core::MemorySecretStore> secrets = std::make_shared<core::MemorySecretStore>();
  shell::StartupConfig config;
  backend::ServiceOverrides overrides;
  backend::RealBackendHandle backend;
  std::unique_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
};

}  // namespace qv::commands::studio_test
