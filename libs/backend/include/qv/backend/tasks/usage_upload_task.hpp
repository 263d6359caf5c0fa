#pragma once
// The sender of the usage statistics: a pass 60 seconds after the background work starts, then
// every hour, and at once when the game watcher raises the usage signal (the game exited). A pass
// is skipped while the sign-in state carries a user with the role admin. A failed pass is logged
// at debug level and its days are offered again by the next one.
#include <chrono>

#include <asio/awaitable.hpp>

#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/tasks/task_clock.hpp"
#include "qv/core/session/session_state.hpp"

namespace qv::backend {

inline constexpr std::chrono::seconds kUsageUploadFirstWait{60};
inline constexpr std::chrono::seconds kUsageUploadPeriod{3600};

// True when the state carries a user whose roles include admin.
bool admin_signed_in(const core::SessionState& state);

// Ends at once in recovery mode or without a runtime; otherwise runs until the program ends.
asio::awaitable<void> usage_upload_task(RealBackendHandle backend, TaskClock clock = {});

}  // namespace qv::backend
