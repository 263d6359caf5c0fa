#pragma once
// The notification commands: one page of the account's notices (`notifications_list`), marking
// them read (`notifications_mark_read`) and a desktop notification of the page
// (`notifications_toast`), shown only while the user is not looking at the window, under the
// notification setting and at most one every 2 seconds.
#include "qv/commands/app_state.hpp"
#include "qv/commands/desktop/desktop_notices.hpp"
#include "qv/commands/desktop/desktop_shell.hpp"
#include "qv/commands/dispatcher.hpp"

namespace qv::commands {

// The state and the shell must outlive the table.
void add_notification_commands(CommandTable& table, AppState& state, DesktopShell& shell,
                               MonotonicClock clock = steady_clock_now());

}  // namespace qv::commands
