#include "qv/backend/tasks/periodic_tasks.hpp"

#include <source_location>
#include <string>

#include "qv/backend/tasks/gsd_refresh_loop.hpp"
#include "qv/backend/updates/compat_refresh.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::backend {

namespace {

template <typename Task>
void spawn_on(const RealBackendHandle& backend, std::string name, Task task,
              std::source_location where = std::source_location::current()) {
  if (!backend || backend->in_recovery_mode() || backend->runtime() == nullptr) return;
  platform::spawn_detached(backend->runtime()->executor(), std::move(name), std::move(task), where);
}

}  // namespace

// The start's list of background tasks calls the compatibility refresh `compat_refresh_task` and
// the game watcher `watch_game_task`; the definition refresh is the `security_refresh_task`.
void add_periodic_tasks(RealBackend& backend, PeriodicTaskOptions options) {
  const auto shared = std::make_shared<const PeriodicTaskOptions>(std::move(options));
  backend.add_background_task([shared](const RealBackendHandle& self) {
    spawn_on(self, "compatibility refresh", run_compat_refresh(self, shared->clock));
  });
  backend.add_background_task([shared](const RealBackendHandle& self) {
    spawn_on(self, "mod update timer", run_mod_update_timer(self, shared->clock, shared->auto_updates));
  });
  backend.add_background_task([shared](const RealBackendHandle& self) {
    spawn_on(self, "game watcher", run_game_watcher(self, GameWatchHooks{shared->clock, shared->owed_deploy}));
  });
}

void spawn_gsd_refresh_loop(const RealBackendHandle& backend, TaskClock clock) {
  spawn_on(backend, "definition refresh", run_gsd_refresh_loop(backend, std::move(clock)));
}

}  // namespace qv::backend
