#pragma once
// Play: the game of the current install started modded (after a deploy of the active profile) or
// clean (after the vanilla game was restored). The whole run is one piece of blocking work: the
// checks, the deploy or restore, the launch with its session context, the telemetry of its phases
// and the game's state as the answer.
#include <expected>
#include <memory>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/games/game_install_records.hpp"
#include "qv/backend/shared/operation_choices.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/core/games/game_installs.hpp"

namespace qv::backend {

// In order: the library, the current install, for a modded start with the game stopped the claim
// on the automatic deploy (every change so far counts as handled; no automatic deploy begins until
// the run ends, whatever its outcome), the game stopped (GAME_RUNNING), the launch setup's first
// blocker (CONFLICT), for a clean start the foreign native host (CONFLICT); then the deploy (or
// the restore and its completeness check), the bootstrap check, the launch with the game session's
// exit hook and "game://state" running. Each phase reached is recorded as a telemetry event
// ("deploy" or "restore", then "launch"; "via": "play", "mode"), the run's error on the last one.
std::expected<GameState, AppError> run_play_blocking(const RealBackendHandle& backend, PlayMode mode);

}  // namespace qv::backend
