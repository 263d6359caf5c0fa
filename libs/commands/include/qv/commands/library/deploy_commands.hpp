#pragma once
// The deploy and play commands: what a deploy of the active profile would change, the deploy job,
// the check of the game folder against the last deploy, the restore of the vanilla game, and
// starting the game with or without mods.
#include <expected>

#include <asio/awaitable.hpp>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/games/game_install_records.hpp"
#include "qv/backend/shared/operation_choices.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/dispatcher.hpp"

namespace qv::commands {

// deploy_preview, deploy_run, deploy_verify, restore_vanilla, play.
void add_deploy_commands(CommandTable& table, AppState& state);

// Play as every caller starts it (the page's command and the tray): a modded start is refused
// while this version of the program is no longer supported, before the backend is asked; a
// clean start is never refused for the version.
asio::awaitable<std::expected<backend::GameState, backend::AppError>> play_with_version_guard(const AppState& state,
                                                                                           backend::PlayMode mode);

}  // namespace qv::commands
