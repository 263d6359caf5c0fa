#pragma once
// The install commands of the install dialog, the file picker and drop, the install wizard and the
// mods page's loader banner: install_plan, install_execute, collection_install_plan,
// collection_install, profile_missing_plan, profile_missing_install, install_file, wizard_commit,
// loaders_list and loader_install. Each reads its arguments, applies its checks (the picked-path
// rule for install_file, the supported-version gate for the commands that install), awaits the
// backend operation of the same name and answers its record as JSON text, or the operation's error.
#include "qv/commands/app_state.hpp"
#include "qv/commands/dispatcher.hpp"

namespace qv::commands {

// The state must outlive the table.
void add_install_commands(CommandTable& table, AppState& state);

}  // namespace qv::commands
