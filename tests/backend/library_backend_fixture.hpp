// A real backend over a real library.db in a temp folder: one game install "i1" with its active
// profile "p1" (the deploy tests' install, whose packages place files in the game folder), the
// core's sign-in service with an in-memory credential store (signed in), a runtime for the
// operations' blocking steps and a web service fake that counts compatibility votes.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "deploy_fixture.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/core/library/library_service.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../support/memory_secret_store.hpp"
#include "qv/platform/async/runtime.hpp"
#include "../support/stub_platform_api.hpp"

namespace qv::backend::test {

// Answers every compatibility vote with `answer` and keeps what was sent.
class CompatVoteApi final : public qv::testing::StubPlatformApi {
 public:
  core::PlatformTask<core_types::SocialReply> social(core_types::SocialRequest request) const override {
    std::lock_guard lock(mutex);
    if (const auto* vote = std::get_if<core::social::CompatReport>(&request)) votes.push_back(*vote);
    if (before_answer) before_answer();
    co_return core_types::SocialReply(answer);
  }
  mutable std::mutex mutex;
  mutable std::vector<core::social::CompatReport> votes;
  core_types::social_reply::CompatReport answer;
  std::function<void()> before_answer;  // work done while the request is under way
};

// Core events from any thread.
class LockedEvents final : public core::CoreEventSink {
 public:
  void forward_core_event(core::CoreEvent event) override {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  }
  std::vector<core::CoreEvent> taken() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
  std::mutex mutex;
  std::vector<core::CoreEvent> events;
};

class LibraryBackendTest : public core::test::DeployTest {
 protected:
  void SetUp() override {
    DeployTest::SetUp();
    core::CorePorts p = library_ports();
    auth = std::make_shared<core::AuthService>(p);
    rewire(library_wiring(p));
    sign_in();
  }

  // The core's ports of this fixture: the deploy fixture's, with a memory secret store, the fake
  // web API and the recorded core events.
  core::CorePorts library_ports() {
    core::CorePorts p = deploy_ports();
    p.secrets = std::make_shared<core_types::MemorySecretStore>();
    p.api = api;
    p.events = library_events;
    return p;
  }
  // The services the backend is wired with here: the session, the library and the deploy; a
  // fixture that needs one more adds it and calls `rewire`.
  WiredServices library_wiring(const core::CorePorts& p) {
    WiredServices wired;
    wired.install_id = "app-install";
    wired.ports = p;
    wired.auth = auth;
    wired.library_service = std::make_shared<core::LibraryService>(p);
    wired.deploy = std::make_shared<core::DeployService>(p);
    return wired;
  }
  void rewire(WiredServices wired) {
    backend = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, std::move(wired), nullptr);
    backend->attach_runtime(runtime);
  }

  void sign_in() {
    using namespace std::chrono_literals;
    core::AuthUser user;
    user.id = "user_1";
    user.email = "ada@example.com";
    user.handle = "ada";
    core::SignInResult result{user, core::CachedToken{core_types::SecretText("at"), core_types::SecretText("rt"), clock->time,
                                                      clock->time + 1h}};
    ASSERT_TRUE(auth->complete_sign_in(std::move(result)));
  }
  void sign_out() { auth->set_state(core::session_state::SignedOut{}); }

  // Runs an operation to its end from the test's thread.
  template <class T>
  T run(asio::awaitable<T> operation) {
    return platform::run_sync(runtime, std::move(operation));
  }

  // A mod staged inside the install's staging root, with files under "data/" (the game folder's
  // "Data/"), recorded with its version.
  core_types::StoredVersion stage(std::string_view reference, const std::string& version_id,
                            std::initializer_list<std::pair<std::string, std::string>> files = {},
                            std::string_view version_text = "1.0.0") {
    core_types::StoredVersion v = add_version(reference, version_id, version_text, files,
                                        core::test::package_manifest(reference, version_text));
    return v;
  }

  std::shared_ptr<CompatVoteApi> api = std::make_shared<CompatVoteApi>();
  std::shared_ptr<LockedEvents> library_events = std::make_shared<LockedEvents>();
  std::shared_ptr<core::AuthService> auth;
  platform::Runtime runtime{1, 2};
  std::shared_ptr<RealBackend> backend;
};

}  // namespace qv::backend::test
