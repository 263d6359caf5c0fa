// The program's update commands through the dispatcher over a real backend whose runtime has one
// task thread, as on a machine with one processor: a deploy in flight keeps the install from
// starting, and neither command holds that thread while it waits.
#include "real_backend_commands_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "qv/backend/jobs/job_runner.hpp"
#include "qv/commands/desktop/desktop_commands.hpp"
#include "qv/commands/program/app_update.hpp"

namespace qv::commands {
namespace {

class AppUpdateOnOneThreadTest : public fixtures::RealBackendCommandsTest {
 protected:
  AppUpdateOnOneThreadTest() : RealBackendCommandsTest(1) {}

  void SetUp() override {
    RealBackendCommandsTest::SetUp();
    wire_backend();
    if (HasFatalFailure()) return;
    AppUpdaterOptions options;
    options.program = dir.path() / "program" / "quorvel";
    options.network = runtime.transfer_executor();
    options.transport.loopback_http = true;  // the fake web API speaks plain http
    options.before_exit = [] { ADD_FAILURE() << "nothing may be installed"; };
    updater = std::make_unique<AppUpdater>(*state, std::move(options));
    context = std::make_unique<DesktopCommandContext>(DesktopCommandContext{*state, *updater, {}});
    CommandTable table;
    add_desktop_commands(table, *context);
    use_commands(std::move(table));
  }
  void TearDown() override {
    release_deploy.set_value();
    if (deploy_started) {
      EXPECT_EQ(deploy_ended.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    }
    runtime.stop();
    RealBackendCommandsTest::TearDown();
  }

  // A deploy job whose work waits on the blocking pool until the test ends.
  void start_deploy() {
    auto held = release_deploy.get_future().share();
    auto ended = std::make_shared<std::promise<void>>();
    deploy_ended = ended->get_future();
    backend::spawn_blocking_job(backend, backend::JobKind::deploy,
                                [held, ended](const backend::RealBackendHandle&, const backend::JobContextHandle&) {
                                  held.wait();
                                  ended->set_value();
                                  return backend::JobResult{};
                                });
    deploy_started = true;
  }

  std::unique_ptr<AppUpdater> updater;
  std::unique_ptr<DesktopCommandContext> context;
  std::promise<void> release_deploy;
  std::future<void> deploy_ended;
  bool deploy_started = false;
};

TEST_F(AppUpdateOnOneThreadTest, ADeployInFlightKeepsTheInstallFromStarting) {
  start_deploy();
  EXPECT_EQ(call("app_update_install"),
            R"(err {"code":"CONFLICT","message":"Wait until downloads and deploys finish, then install the update."})");
  // The check asks the feed (here the fake web API, which has none) without waiting on the thread.
  EXPECT_EQ(call("app_update_check"), R"(err {"code":"API_ERROR","message":"Could not fetch a valid release JSON from the remote"})");
  EXPECT_EQ(call("app_update_install"),
            R"(err {"code":"CONFLICT","message":"Wait until downloads and deploys finish, then install the update."})");
}

}  // namespace
}  // namespace qv::commands
