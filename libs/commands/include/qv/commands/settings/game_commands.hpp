#pragma once
// The game-install commands of the settings page and the first-run screen: games_list,
// games_detect, games_add, games_remove, games_set_active, games_set_deploy_method,
// games_staging_check and games_staging_move. Each reads its arguments, checks a path argument
// against the picked paths, awaits the backend operation of the same name and answers its record
// as compact JSON text, or the operation's error.
#include "qv/commands/app_state.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/commands/desktop/path_rules.hpp"

namespace qv::commands {

// `rules`: the picked-path rules the path arguments are checked by, and which games_detect
// records its folders in; both must outlive the table.
void add_game_commands(CommandTable& table, AppState& state, const PathRules& rules = path_rules());

}  // namespace qv::commands
