#include "qv/commands/startup_task.hpp"

#include <gtest/gtest.h>

#include "../support/stub_backend.hpp"
#include "qv/platform/runtime.hpp"

namespace qv::commands {
namespace {

class StartingBackend : public backend::testing::StubBackend {
 public:
  std::optional<backend::Settings> settings;  // none: settings_get fails, as in recovery mode
  int started = 0;

  backend::AsyncResult<backend::Settings> settings_get() override {
    if (!settings) co_return std::unexpected(not_served());
    co_return *settings;
  }
  backend::Async<void> start_background() override {
    ++started;
    co_return;
  }
};

TEST(StartupTask, StoredSwitchesReachTheStateThenBackgroundWorkStarts) {
  platform::Runtime rt(1, 1);
  auto backend = std::make_shared<StartingBackend>();
  backend->settings = backend::Settings{};
  backend->settings->close_to_tray = true;
  backend->settings->os_notifications = false;
  AppState state({}, backend);
  platform::run_sync(rt, start_backend_services(state));
  EXPECT_TRUE(state.close_to_tray());
  EXPECT_FALSE(state.os_notifications());
  EXPECT_EQ(backend->started, 1);
}

TEST(StartupTask, FailedSettingsReadKeepsTheInitialFlags) {
  platform::Runtime rt(1, 1);
  auto backend = std::make_shared<StartingBackend>();
  AppState state({}, backend);
  platform::run_sync(rt, start_backend_services(state));
  EXPECT_FALSE(state.close_to_tray());
  EXPECT_TRUE(state.os_notifications());
  EXPECT_EQ(backend->started, 1);
}

}  // namespace
}  // namespace qv::commands
