#pragma once
// The profile commands: list, create, rename, switch and delete the profiles of the current game
// install, and share them as codes or ".qvprofile" files.
#include "qv/commands/app_state.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::commands {

// profiles_list, profiles_create, profiles_rename, profiles_switch, profiles_delete,
// profiles_export, profiles_import, profiles_export_file, profiles_import_file. The file commands
// read and write their files on the runtime's blocking pool.
void add_profile_commands(CommandTable& table, AppState& state, platform::Runtime& runtime);

}  // namespace qv::commands
