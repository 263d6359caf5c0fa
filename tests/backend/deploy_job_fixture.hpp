// The deploy fixture's install with one mod in its active profile, a deploy port over the real
// engine that the test can add findings to, a web service that counts revocation requests, and
// real backends over them that report to a recording sink.
#pragma once

#include "../support/stub_platform_api.hpp"
#include "deploy_fixture.hpp"
#include "job_fixture.hpp"
#include "qv/backend/jobs/job_runner.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../support/memory_secret_store.hpp"
#include "qv/platform/async/runtime.hpp"
#include "wrapped_deploy_port.hpp"

namespace qv::backend::jobtest {

class CountingRevocationsApi final : public qv::testing::StubPlatformApi {
 public:
  core::PlatformTask<core::RevocationFetch> revocations(const std::optional<std::string>&) const override {
    ++asked;
    co_return std::unexpected(core_types::CoreError::offline("no network in tests"));
  }
  mutable std::atomic<int> asked{0};
};

class DeployJobTest : public core::test::DeployTest {
 protected:
  void SetUp() override {
    DeployTest::SetUp();
    add_version("ada/textures", "v1", {{"data/tex.rpf", "new textures"}});
    use_entries({entry("ada/textures", "v1")});
    job_ports = deploy_ports();
    wrapped = std::make_shared<WrappedDeployPort>(engine);
    job_ports.deploy = wrapped;
    job_ports.api = api;
    job_ports.secrets = std::make_shared<core_types::MemorySecretStore>();
    backend = make_backend(nullptr);
  }
  void TearDown() override { runtime.stop(); }

  std::shared_ptr<RealBackend> make_backend(std::shared_ptr<core::AuthService> session) {
    WiredServices wired;
    wired.ports = job_ports;
    wired.auth = std::move(session);
    wired.deploy = std::make_shared<core::DeployService>(job_ports);
    auto made = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, std::move(wired), sink);
    made->attach_runtime(runtime);
    return made;
  }
  JobContextHandle ctx(JobKind kind = JobKind::deploy) { return std::make_shared<JobContext>("job_test", sink, kind); }

  platform::Runtime runtime{2, 2};
  std::shared_ptr<RecordingJobSink> sink = std::make_shared<RecordingJobSink>();
  std::shared_ptr<CountingRevocationsApi> api = std::make_shared<CountingRevocationsApi>();
  std::shared_ptr<WrappedDeployPort> wrapped;
  core::CorePorts job_ports;
  std::shared_ptr<RealBackend> backend;
};

}  // namespace qv::backend::jobtest
