#pragma once
// The end of a launched game: the play step hands the game service an exit hook with what it knew
// at launch; when the game's process ends, the hook turns the session into a report. A crash goes
// to "game-crashes" of the logs folder, a normal end that left logs to "game-sessions"; a crash
// whose consent still holds for the account signed in now wakes the game crash report upload.
#include <filesystem>
#include <memory>
#include <optional>

#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/diagnostics/game_crash_report.hpp"
#include "qv/game/run_report.hpp"
#include "qv/platform/time.hpp"

namespace qv::backend {

// What the play step prepares when it starts the game.
struct GameLaunchContext {
  // "loader", "mode", "loaderVersion", "runtimeBuild", "gameBuild" and the deployed mods filled;
  // the exit fills the rest.
  diagnostics::game_crash::Game game;
  std::filesystem::path game_folder;
  std::optional<std::filesystem::path> loader_folder;
  // The consent of the account signed in at launch, when there was one.
  std::optional<GameCrashConsent> consent;
  // Weak: a running game never keeps the backend alive (the game service holds the exit hook for
  // as long as the game runs); a session that ends after the backend went is dropped.
  std::weak_ptr<RealBackend> backend;
};

// Runs on the thread that waited for the game; blocking file work happens here. The report is
// written only for a crash or when logs were captured; the log excerpts have the game and loader
// folders replaced and are redacted before anything is saved. Failures are logged ("could not
// save game crash report: {}") and end the hook.
void finish_game_session(GameLaunchContext context, game::RunReport outcome);
void finish_game_session(GameLaunchContext context, game::RunReport outcome, platform::TimePoint now);

// The exit hook for the game service's launch: finish_game_session with this context.
game::ExitCallback game_session_exit_hook(GameLaunchContext context);

}  // namespace qv::backend
