#pragma once
// The automatic deploy after changes of the library: each change waits 2 seconds on its own timer,
// only the newest change of a burst goes on, it waits in 0.5-second steps while another deploy
// holds the state, and then the check decides whether the active profile is deployed now, owed
// for the game's exit, or left alone.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/settings/settings.hpp"

namespace qv::backend {

// The timer of one change: waits 2 s, then ends when the change is superseded, waits 0.5 s at a
// time while a deploy holds the state, and otherwise runs the check on the blocking pool and
// waits for it. A check that throws is dropped without a log.
asio::awaitable<void> run_auto_deploy_timer(RealBackendHandle backend, std::uint64_t generation);

// The check of a settled change, on the blocking pool. Ends quietly when the settings cannot be
// read, "autoDeploy" is off, nobody is signed in (or the library is not open), this version of
// the program is no longer supported, or no game install exists. With the game running the
// deploy is owed for its exit (pending). Otherwise, when `should_auto_deploy` agrees and the
// change is still the newest one not handled while no deploy runs, starts the automatic deploy
// job with the hold it took.
void check_auto_deploy_blocking(const RealBackendHandle& backend, std::uint64_t generation);

// Whether a deploy of the install's active profile is due now: false (with the warning
// "auto-deploy skipped: planning failed: {}") when the preview fails, false (with the info
// record "auto-deploy skipped: {}" naming the first error issue, the plan's before the
// preflight's) when an issue blocks, false without a record when nothing would change. Never
// fails; reads only.
bool should_auto_deploy(const RealBackend& backend, const std::string& install_id);

}  // namespace qv::backend
