#include "qv/backend/tasks/session_tasks.hpp"

#include <asio/detached.hpp>

#include "qv/backend/install/install_jobs.hpp"
#include "qv/backend/tasks/game_crash_upload_task.hpp"
#include "qv/backend/tasks/library_startup_task.hpp"
#include "qv/backend/tasks/mature_sync_task.hpp"
#include "qv/backend/tasks/session_start_task.hpp"
#include "qv/backend/tasks/usage_upload_task.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::backend {

namespace {

template <typename Task>
void spawn_detached(const RealBackendHandle& backend, Task task) {
  if (!backend || backend->runtime() == nullptr) return;
  platform::spawn(backend->runtime()->executor(), task(backend), asio::detached);
}

}  // namespace

void add_session_tasks(RealBackend& backend) {
  backend.add_background_task([](const RealBackendHandle& self) {
    spawn_detached(self, [](RealBackendHandle b) {
      LibraryStartupHooks hooks;
      // An install whose download was under way when the program ended goes on as a job.
      hooks.continue_install = [](const RealBackendHandle& backend, const core::DownloadEntry& entry) {
        (void)start_download_install_job(backend, entry.mod_ref, entry.version);
      };
      return restore_session_task(std::move(b), std::move(hooks));
    });
    spawn_detached(self, [](RealBackendHandle b) { return run_start_telemetry_task(std::move(b)); });
    spawn_detached(self, [](RealBackendHandle b) { return game_crash_upload_task(std::move(b)); });
    spawn_detached(self, [](RealBackendHandle b) { return usage_upload_task(std::move(b)); });
  });
  // The mature-content switch follows the account after every change of sign-in.
  backend.add_auth_change_task([](const RealBackendHandle& self) {
    spawn_detached(self, [](RealBackendHandle b) { return run_mature_sync_task(std::move(b)); });
  });
}

}  // namespace qv::backend
