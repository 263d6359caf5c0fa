#pragma once
// What the real backend starts on its own once the page has read the settings: the start-up
// checks of the library on the blocking pool, and the background tasks (session restore,
// telemetry, crash and usage uploads, compatibility refresh, update timer, game watcher), each
// detached with its own handle on the backend.
#include <chrono>
#include <functional>
#include <vector>

#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::backend {

inline constexpr std::chrono::seconds kDailySnapshotAge{86'400};

// One background task: started with the backend's handle, it spawns its own work and returns.
using BackgroundTaskStart = std::function<void(const RealBackendHandle&)>;

// The start-up checks, on the calling (blocking) thread: the installs of the library, their
// journal folders remembered, the daily snapshot of library.db, then for each install in list
// order the recovery of an interrupted deploy and the check of its game build. Every outcome is
// logged; no failure stops the others. In recovery mode nothing runs and nothing is logged.
void run_startup_checks_blocking(const RealBackend& backend);

// In recovery mode: nothing. Otherwise hands the start-up checks to the blocking pool, then starts
// each task in order, waiting for none of them.
void start_background(const RealBackendHandle& backend, platform::Runtime& runtime,
                      const std::vector<BackgroundTaskStart>& tasks);

}  // namespace qv::backend
