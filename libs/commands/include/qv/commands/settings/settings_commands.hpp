#pragma once
// The settings commands: settings_get answers the user's settings, settings_set applies a change
// ({"patch": {...}}) and answers the settings as they now stand. After each success the window's
// switches closeToTray and osNotifications are copied into the application state.
#include "qv/commands/app_state.hpp"
#include "qv/commands/dispatcher.hpp"

namespace qv::commands {

// The state must outlive the table.
void add_settings_commands(CommandTable& table, AppState& state);

}  // namespace qv::commands
