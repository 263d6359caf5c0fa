#pragma once
// Keeping the list of revoked mod versions fresh when mods are about to reach the game, without
// letting a slow or unreachable service hold up a deploy or play: the stored list is used
// whenever the check fails or takes longer than its limit.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/shared/app_error.hpp"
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

// On the blocking pool: fetches the list only when the stored one is missing or 6 hours old.
RevocationCheckResult check_revocations_blocking(const core::CorePorts& ports);
// On the blocking pool: fetches the list every time (the periodic refresh).
std::expected<core::RevocationRefreshOutcome, AppError> refresh_revocations_blocking(const core::CorePorts& ports);

// Logs the outcome ("revocation list checked", "revoked mod versions were disabled" followed by
// the backend's `schedule_auto_deploy`, "revocations withdrawn", or the warning "revocation check
// failed (using the stored list): {}"); nothing for a list that was young enough.
void run_revocation_check(const RealBackendHandle& backend, const RevocationCheckResult& result);

// Before a deploy or play: the check on the blocking pool, awaited for at most 5 seconds as
// `sleeper` measures them. Past the limit the warning "revocation check timed out; using the stored
// list" is logged and the late result is dropped (the work itself runs to its end). Nothing in
// recovery mode. The outcome goes to `run_revocation_check`.
asio::awaitable<void> check_revocations_before_play(RealBackendHandle backend, platform::Runtime& runtime,
                                                    std::shared_ptr<platform::Sleeper> sleeper);

// The check before a deploy job's work or a modded play, on the backend's own runtime and timer (a
// change of the list schedules the backend's automatic deploy), awaited to its end or its limit.
// Nothing without a runtime. Timed as the deploy's "revocation check" step.
asio::awaitable<void> await_revocation_check_before_deploy(RealBackendHandle backend);

}  // namespace qv::backend
