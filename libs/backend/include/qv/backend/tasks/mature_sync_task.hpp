#pragma once
// The mature-content switch follows the account once per sign-in of a user: a switch-off that
// could not reach the account ("app.matureOffPending" holding the JSON boolean true) is sent
// first; otherwise the account's value is read. When the local switch changes, the page gets
// "auth://state" so that it reloads the settings. Failures only reach the log.
#include <asio/awaitable.hpp>

#include "qv/backend/real_backend/real_backend.hpp"

namespace qv::backend {

inline constexpr std::string_view kMatureOffPendingKey = "app.matureOffPending";

// One run, started after each change of the sign-in state. Nothing in recovery mode.
asio::awaitable<void> run_mature_sync_task(RealBackendHandle backend);

}  // namespace qv::backend
