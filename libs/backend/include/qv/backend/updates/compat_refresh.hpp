#pragma once
// Keeping the compatibility data of the installed platform mods current: the game builds each
// installed version works with and the community's reports, as the web service lists them now.
// The refresh of one install runs on the blocking pool; the task runs it 60 seconds after the
// start, then every 6 hours, or every 30 minutes while the install's build has just changed.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/tasks/task_clock.hpp"
#include "qv/core_types/library/library_records.hpp"

namespace qv::backend {

inline constexpr std::chrono::seconds kCompatFirstDelay{60};
inline constexpr std::chrono::seconds kCompatSlowDelay{21'600};
inline constexpr std::chrono::seconds kCompatFastDelay{1'800};

// The refresh of one install, which the task's loop hands to the blocking pool. Blocking. Needs a
// signed-in session that is online (offline grace: OFFLINE "this needs a connection to the
// platform"). Asks the web service about every installed version of the install's platform mods
// (ids beginning "local-" are never asked about), one after the other, and stores the compatibility data that changed. A version the
// service does not know is skipped silently; a failure other than the session ones costs only that
// version (debug record "compatibility refresh skipped: {}"); not signed in or offline stops the
// refresh with that error, keeping what was stored. When mods changed, one library change names
// each of them once. Answers the number of versions stored.
std::expected<std::uint64_t, AppError> run_compat_refresh_blocking(const std::string& install_id,
                                                                  const CompatContext& context);
// The same refresh under the name the task's loop knows it by.
inline std::expected<std::uint64_t, AppError> refresh_installed_compat(const std::string& install_id,
                                                                       const CompatContext& context) {
  return run_compat_refresh_blocking(install_id, context);
}

// The pause after a run that looked at `install`: 30 minutes while its build differs from a known
// previous build (also when the current one is unknown), 6 hours otherwise or without an install.
std::chrono::seconds next_compat_refresh_delay(const std::optional<core_types::StoredInstall>& install);

// One run: nothing without a signed-in user, a current install or the compatibility context;
// otherwise the refresh on the blocking pool, logged ("compatibility data of installed mods
// updated" with `updated`, or "compatibility refresh skipped: {}" at debug level). Gives the
// install it looked at.
asio::awaitable<std::optional<core_types::StoredInstall>> run_compat_refresh_once(RealBackendHandle backend);

// The task: first run after 60 seconds, then a pause counted from the end of each run. Never ends.
asio::awaitable<void> run_compat_refresh(RealBackendHandle backend, TaskClock clock);

}  // namespace qv::backend
