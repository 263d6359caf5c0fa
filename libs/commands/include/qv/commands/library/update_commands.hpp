#pragma once
// The update and download commands: the mod update check, applying updates and rolling a mod back,
// the report of the last automatic update run, the revoked versions and their notices, the
// program's update status, and the download queue with its controls.
#include "qv/commands/app_state.hpp"
#include "qv/commands/dispatcher.hpp"

namespace qv::commands {

// updates_check, updates_apply, mod_rollback, updates_auto_report, revocations_list,
// revocations_dismiss, app_update_status, downloads_list, download_pause, download_resume,
// download_cancel. updates_apply and mod_rollback refuse first while this program version is below
// the supported one. The state must outlive the table.
void add_update_commands(CommandTable& table, AppState& state);

}  // namespace qv::commands
