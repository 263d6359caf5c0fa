#pragma once
// The launch settings of a game install: launch_methods_list, launch_setup_get, launch_setup_set,
// and the VAD-IROR launcher's larp_config_get, larp_config_save, larp_folder_open and
// larp_game_directory_sync. Each reads its arguments, awaits the backend operation of the same
// name and answers its record as JSON text (members in declared order), or the operation's error.
#include <optional>
#include <string>
#include <vector>

#include "qv/backend/games/launch_method_json.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/desktop/opener.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/core_types/library/launch_method_view.hpp"
#include "qv/manifest/options/options.hpp"

namespace qv::commands {

// `open_uri` opens the folder that larp_folder_open's operation returned; the state must outlive
// the table.
void add_launch_setup_commands(CommandTable& table, AppState& state, UriLauncher open_uri = system_uri_launcher());

// The answer of launch_methods_list: an array of the methods in their order.
std::string launch_methods_to_json(const std::vector<backend::LaunchMethod>& methods);

}  // namespace qv::commands
