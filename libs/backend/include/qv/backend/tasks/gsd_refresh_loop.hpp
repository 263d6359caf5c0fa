#pragma once
// The refresh of the game support definition and of the revocation list: at once, then 6 hours
// after the end of each iteration. A new revision has every install's build identified again
// before the revocation check runs; the check's outcome is logged and may lead to an automatic
// deploy. Started once per run by the library start-up.
#include <chrono>

#include <asio/awaitable.hpp>

#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/tasks/task_clock.hpp"

namespace qv::backend {

inline constexpr std::chrono::seconds kGsdRefreshPause{21'600};

// One iteration: "GSD refresh: {}" (the change's debug form) or "GSD refresh failed (using the
// cached copy): {}", the build check after a new revision (whose outcome is not reported; a build
// that changed announces itself), then the revocation check on the blocking pool. Nothing and no
// record in recovery mode.
asio::awaitable<void> run_gsd_refresh_iteration(RealBackendHandle backend);

// Iterations without end, each followed by a pause of 6 hours. (The list of the background work
// calls this loop `security_refresh_task`.)
asio::awaitable<void> run_gsd_refresh_loop(RealBackendHandle backend, TaskClock clock = {});

}  // namespace qv::backend
