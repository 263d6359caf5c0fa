#pragma once
// Commands through the dispatcher with JSON arguments over a real backend on a temporary data
// folder (a real library.db), with the web API as a fake on 127.0.0.1 that records every request,
// the identity provider as a fake for renewals and the in-memory credential store. A fixture
// derives from it, wires the backend in its SetUp and adds its own commands.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../net/fake_web_api.hpp"
#include "../net/identity_fakes.hpp"
#include "qv/backend/real_backend/real_backend_start.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/backend_event_sink.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../support/memory_secret_store.hpp"
#include "qv/platform/json/parse.hpp"
#include "repo_fixture.hpp"

namespace qv::commands::fixtures {

class IgnoredEvents final : public EventSink {
 public:
  void emit(std::string_view, json::JsonValue) override {}
};

class RealBackendCommandsTest : public store::test::RepoTest {
 protected:
  // `workers` task threads for the runtime (the program has one per processor).
  explicit RealBackendCommandsTest(unsigned workers = 2) : runtime(workers, 4) {}

  // Starts the backend over the fakes, its session already restored, and the shared state; a
  // fixture then calls `use_commands` with its table. Check HasFatalFailure() after it.
  void wire_backend() {
    config.data_dir = dir.path() / "data";
    config.logs_dir = dir.path() / "logs";
    config.api_base_url = api.base_url();
    config.app_version = "1.0.0";
    overrides.identity_api_base = provider.base_url();
    overrides.identity_client_id = "client_123";
    backend::WiringOptions options;
    options.secrets = secrets;
    options.api_request_timeout = api_request_timeout;
    backend = backend::start_real_backend(backend_event_sink(std::make_shared<IgnoredEvents>()), config, overrides,
                                          runtime, options);
    ASSERT_FALSE(backend->in_recovery_mode()) << backend->services().error().message;
    auth().mark_restored();
    state = std::make_unique<AppState>(config, backend);
  }
  void use_commands(CommandTable table) {
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
  }

  core::AuthService& auth() { return *backend->services()->get().auth; }

  // "ok <reply>" or "err <reply>".
  std::string call(std::string_view name, std::string_view args = "{}") {
    auto parsed = json::parse(args);
    EXPECT_TRUE(parsed) << args;
    auto done = std::make_shared<std::promise<CommandReply>>();
    auto answer = done->get_future();
    const bool known = dispatcher->dispatch_command(CommandCall{std::string(name), CallArgs(std::move(*parsed)),
                                                        [done](CommandReply r) { done->set_value(std::move(r)); }, nullptr});
    if (!known) return "<unknown command>";
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return "<no reply>";
    CommandReply reply = answer.get();
    return (reply.ok ? "ok " : "err ") + reply.json_text();
  }

  // The requests of the commands, without the account reads that every sign-in starts on its own.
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

  platform::Runtime runtime;
  net::testing::FakeWebApi api;
  net::test::FakeServer provider;
  std::shared_ptr<core_types::MemorySecretStore> secrets = std::make_shared<core_types::MemorySecretStore>();
  shell_core::StartupConfig config;
  backend::ServiceOverrides overrides;
  std::optional<std::chrono::milliseconds> api_request_timeout;  // set before wire_backend
  backend::RealBackendHandle backend;
  std::unique_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
};

}  // namespace qv::commands::fixtures
