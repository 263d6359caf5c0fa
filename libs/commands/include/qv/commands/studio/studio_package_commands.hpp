#pragma once
// The studio's package tools: list the creator's picked folder, check the package that the folder
// mappings and the composed manifest would make, and build it into the studio's build folder.
#include "qv/commands/app_state.hpp"
#include "qv/commands/dispatcher.hpp"

namespace qv::commands {

// studio_folder_scan, studio_validate, studio_build_package. The folder must be one the user
// picked or dropped (no drive root, no system folder); a launch method's check and build, which
// read no folder, also take an empty one without a pick.
void add_studio_package_commands(CommandTable& table, AppState& state);

}  // namespace qv::commands
