#pragma once
// The library commands of the mods page, the mod detail pane, the catalogue cards and the
// load-order page: mods_list, mod_get, library_status, mods_set_enabled, mods_uninstall, mod_pin,
// mod_set_options, mod_set_update_policy, mod_open_folder, mod_compat_report, mods_enable_check,
// load_order_get, load_order_move, load_order_auto_sort, load_order_set_locked and conflicts_get.
// Each reads its arguments, awaits the backend operation of the same name and answers its record
// as JSON text (members in declared order), or the operation's error.
#include <string>

#include "qv/backend/library_records/enable_check_result.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/commands/desktop/opener.hpp"

namespace qv::commands {

// `open_uri` opens the folder that mod_open_folder's operation returned; the state must outlive
// the table.
void add_library_commands(CommandTable& table, AppState& state, UriLauncher open_uri = system_uri_launcher());

// {"conflicts":[{"ref","with","withName","reason"},…]}
std::string enable_check_to_json(const backend::EnableCheckResult& result);

}  // namespace qv::commands
