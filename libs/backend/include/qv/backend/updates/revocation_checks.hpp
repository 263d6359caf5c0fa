#pragma once
// Keeping the list of revoked mod versions fresh when mods are about to reach the game, without
// letting a slow or unreachable service hold up a deploy or play: the stored list is used
// whenever the check fails or takes longer than its limit.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/updates/revocation_backoff.hpp"
#include "qv/backend/updates/revocation_check_gate.hpp"
#include "qv/backend/updates/revoked_in_game.hpp"
#include "qv/core/deploy/deploy_service.hpp"
#include "qv/core/updates/revocation_refresh.hpp"
#include "qv/platform/async/async_sleep.hpp"

namespace qv::platform {
class Runtime;
}

namespace qv::backend {

inline constexpr std::chrono::seconds kRevocationCheckLimit{5};

// Success with none: the stored list was young enough and nothing was fetched.
using RevocationCheckResult = std::expected<std::optional<core::RevocationRefreshOutcome>, AppError>;

// What a check that switched versions off does at once, on its own thread, whether or not anybody
// still waits for its result: each game folder that holds a revoked version is told to the player
// (`tell`), and the automatic deploy that takes them out is asked for (`schedule_auto_deploy`;
// repeated requests make one deploy). A check past its limit has its result dropped, so this is
// the only request it makes. Either member may be empty.
struct RevokedInGameHooks {
  std::function<void(const RevokedInGame&)> tell;
  std::function<void()> schedule_auto_deploy;
};
// The hooks of the backend: the notice its event sink gives the player, and the given scheduling.
RevokedInGameHooks revoked_in_game_hooks(const RealBackendHandle& backend, std::function<void()> schedule_auto_deploy);

// On the blocking pool: fetches the list only when the stored one is missing or 6 hours old.
RevocationCheckResult check_revocations_blocking(const core::CorePorts& ports, const RevokedInGameHooks& hooks = {});
// On the blocking pool: fetches the list every time (the periodic refresh).
std::expected<core::RevocationRefreshOutcome, AppError> refresh_revocations_blocking(const core::CorePorts& ports,
                                                                                   const RevokedInGameHooks& hooks = {});

// Logs the outcome ("revocation list checked", "revoked mod versions were disabled" followed by
// `schedule_auto_deploy`, "revocations withdrawn", or "revocation check failed (using the stored
// list): {}"); nothing for a list that was young enough. A failure at `now` goes on `backoff`'s run
// of failures: its first is logged as a warning, the rest at info; a success ends the run.
void run_revocation_check(const RevocationCheckResult& result, RevocationCheckBackoff& backoff, platform::TimePoint now,
                          const std::function<void()>& schedule_auto_deploy);

// Before a deploy or play: the check on the blocking pool, awaited for at most 5 seconds as
// `sleeper` measures them. Past the limit the warning "revocation check timed out; using the stored
// list" is logged once and the time-out counts as a failure; the late result is dropped. While the
// backend's backoff pauses after a failure nothing is asked and the stored list stands. Nothing in
// recovery mode. `gate`, when given, is opened once the check's work has ended (the list it
// fetched is stored by then), or at once when nothing is asked.
asio::awaitable<void> check_revocations_before_play(RealBackendHandle backend, platform::Runtime& runtime,
                                                    std::shared_ptr<platform::Sleeper> sleeper,
                                                    std::function<void()> schedule_auto_deploy,
                                                    std::shared_ptr<RevocationCheckGate> gate = nullptr);

// The check before a deploy job's work, on the backend's own runtime and timer (a change of the
// list schedules the backend's automatic deploy), awaited to its end or its limit. Nothing without
// a runtime. Timed as the deploy's "revocation check" step.
asio::awaitable<void> await_revocation_check_before_deploy(RealBackendHandle backend);

// Starts that check on the backend's own runtime and timer, where a change of the list schedules
// the backend's automatic deploy, and gives the gate that the deploy or play waits at before it
// writes. The check runs to its end by itself. Without a runtime the gate is open.
std::shared_ptr<RevocationCheckGate> start_revocation_check_before_play(const RealBackendHandle& backend);

// The wait of a deploy or play at `gate` before it writes, timed as its "revocation check" step;
// nothing without a gate.
core::BeforeWriting wait_for_revocation_check(std::shared_ptr<RevocationCheckGate> gate);

}  // namespace qv::backend
