#pragma once
// Registers the real backend's timer-driven tasks so that its start of background work starts
// them: the compatibility refresh, the automatic mod-update timer and the game watcher. The
// definition refresh loop is started by the library start-up (spawn_gsd_refresh_loop).
#include <functional>
#include <memory>

#include "qv/backend/tasks/auto_update_task.hpp"
#include "qv/backend/games/game_watcher.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/tasks/task_clock.hpp"

namespace qv::backend {

struct PeriodicTaskOptions {
  TaskClock clock;                          // every wait and "now" of the tasks; the system's by default
  std::shared_ptr<OwedDeploy> owed_deploy;  // the game watcher's deploy owed at the game's exit
  AutoUpdateHooks auto_updates;
};

void add_periodic_tasks(RealBackend& backend, PeriodicTaskOptions options = {});

// Detached on the backend's runtime; nothing without one or in recovery mode.
void spawn_gsd_refresh_loop(const RealBackendHandle& backend, TaskClock clock = {});

}  // namespace qv::backend
