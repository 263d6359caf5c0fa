#include "qv/backend/tasks/session_tasks.hpp"

#include <source_location>
#include <string>

#include "qv/backend/tasks/game_crash_retry_task.hpp"
#include "qv/backend/tasks/gsd_channel_task.hpp"
#include "qv/backend/tasks/library_startup_task.hpp"
#include "qv/backend/tasks/mature_sync_task.hpp"
#include "qv/backend/tasks/session_start_task.hpp"
#include "qv/backend/tasks/usage_upload_task.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::backend {

namespace {

template <typename Task>
void start_task(const RealBackendHandle& backend, std::string name, Task task,
                std::source_location where = std::source_location::current()) {
  if (!backend || backend->runtime() == nullptr) return;
  platform::spawn_detached(backend->runtime()->executor(), std::move(name), task(backend), where);
}

}  // namespace

// The start's list of background tasks names these by what they do: the library start-up is
// `restore_session_task`, the session start `run_start_telemetry_task`, the game crash reports
// `upload_game_crashes_task` and the usage upload `upload_usage_task`.
void add_session_tasks(RealBackend& backend) {
  backend.add_background_task([](const RealBackendHandle& self) {
    start_task(self, "library start-up", [](RealBackendHandle b) { return run_library_startup(std::move(b)); });
    start_task(self, "session start", [](RealBackendHandle b) { return run_session_start_task(std::move(b)); });
    start_task(self, "game crash reports", [](RealBackendHandle b) { return run_game_crash_retry_task(std::move(b)); });
    start_task(self, "usage upload", [](RealBackendHandle b) { return usage_upload_task(std::move(b)); });
  });
  // After every change of sign-in, in this order: the definition channel follows the account, then
  // the mature-content switch.
  backend.add_auth_change_task([](const RealBackendHandle& self) {
    start_task(self, "definition channel", [](RealBackendHandle b) { return run_gsd_channel_task(std::move(b)); });
  });
  backend.add_auth_change_task([](const RealBackendHandle& self) {
    start_task(self, "mature-content sync", [](RealBackendHandle b) { return run_mature_sync_task(std::move(b)); });
  });
}

}  // namespace qv::backend
