#pragma once
// The one sender of game crash reports: after each wake-up of the backend's game crash signal
// (a new report with consent, a change of the sign-in state) and otherwise 300 seconds after the
// previous attempt, the reports of "game-crashes" whose consent matches the signed-in account are
// sent. A failed attempt is logged at debug level and retried with the next wake-up.
#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/tasks/task_clock.hpp"
#include "qv/backend/tasks/wake_or_timeout.hpp"
#include "qv/diagnostics/game_crash_upload.hpp"

namespace qv::backend {

inline constexpr std::chrono::seconds kGameCrashRetryPause{300};

// The sign-in service as the upload pass needs it.
std::unique_ptr<diagnostics::GameCrashSession> game_crash_session(const RealBackendHandle& backend);

// One attempt, in the calling task: success, or why it stopped.
asio::awaitable<std::expected<void, std::string>> upload_game_crash_reports(RealBackendHandle backend);

// The game crash upload task of the background work (game_crash_upload_task where the reports'
// upload is described). Ends at once in recovery mode or without a runtime; otherwise runs until
// the program ends.
asio::awaitable<void> run_game_crash_retry_task(RealBackendHandle backend, TaskClock clock = {});

}  // namespace qv::backend
