#pragma once
// The start-up task the setup hook spawns once: the stored settings' close-to-tray and notification
// switches go into the application state, then the backend starts its background work.
#include <asio/awaitable.hpp>

#include "qv/commands/app_state.hpp"

namespace qv::commands {

// Awaits settings_get (a failure is dropped silently and the flags keep their values), then
// start_background. The state and its backend outlive the task.
asio::awaitable<void> start_backend_services(AppState& state);

}  // namespace qv::commands
