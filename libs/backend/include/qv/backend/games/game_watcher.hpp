#pragma once
// The game and session watcher: every 2 seconds one tick looks at the game of the current install,
// adds its running time and mods count to today's usage record, tells the page when the install
// or its running state changed ("game://state"), and when the game has just exited wakes the usage
// upload, identifies the install's build again and starts the automatic deploy that was owed while
// the game ran. About once a minute the session's time limits are applied and the user's activity
// noted.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/tasks/task_clock.hpp"
#include "qv/core_types/library/library_records.hpp"

namespace qv::backend {

inline constexpr std::chrono::seconds kGameWatchPause{2};
inline constexpr std::uint32_t kModsLoadedLimit = 10'000;
inline constexpr std::string_view kOwedDeployMessage = "Applying the changes you made while playing";

// An owed deploy that was started: its job id, and what keeps the job from beginning until the tick
// that started it has ended (dropped at the end of the tick).
struct OwedDeployStart {
  std::string job_id;
  std::shared_ptr<void> start_guard;
};

// What the watcher needs of the automatic deploy for the deploy owed at the game's exit.
class OwedDeploy {
 public:
  virtual ~OwedDeploy() = default;
  // Whether a deploy was owed; the flag is cleared.
  virtual bool take_pending() = 0;
  // This version of the program is below the supported one.
  virtual bool app_version_unsupported() = 0;
  // A deploy of the install's active profile has work to do.
  virtual bool should_auto_deploy(const std::string& install_id) = 0;
  // Claims the automatic deploy and starts its job.
  virtual OwedDeployStart start() = 0;
};

struct GameWatchHooks {
  TaskClock clock;                          // the pause of the loop
  std::shared_ptr<OwedDeploy> owed_deploy;  // none: nothing is ever owed
};

// The mods loaded with the install's deployed files: each mod reference once, launcher packages
// not counted, a version that cannot be looked up counted; 0 when the files cannot be read; at most
// 10,000.
std::uint32_t count_loaded_mods(const core::CorePorts& ports, const core_types::StoredInstall& install);

// One tick, blocking (see the file's comment). Nothing at all in recovery mode. Ticks may overlap
// (play starts one of its own): the usage record is kept under the usage store's lock.
void track_game_session(const RealBackendHandle& backend, const GameWatchHooks& hooks);
// The blocking work that the loop (every 2 seconds) and play (once, after the game started) hand
// to the blocking pool: one tick, `track_game_session`, then back.
void track_game_session_blocking(const RealBackendHandle& backend, const GameWatchHooks& hooks);

// The loop: a tick on the blocking pool, a 2-second pause after it, and after every 30th pause the
// session checks. Never ends.
asio::awaitable<void> run_game_watcher(RealBackendHandle backend, GameWatchHooks hooks);

}  // namespace qv::backend
