#include "qv/backend/games/play_work.hpp"

#include <fmt/format.h>

#include <asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "qv/backend/deploy/deploy_jobs.hpp"
#include "qv/backend/games/game_session_start.hpp"
#include "qv/backend/games/game_watcher.hpp"
#include "qv/backend/jobs/job_runner.hpp"
#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/backend/updates/revocation_checks.hpp"
#include "qv/core/deploy/deploy_service.hpp"
#include "qv/core/deploy/legacy_native_host_check.hpp"
#include "qv/core/games/launch_setup.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kPlayLog = "qv_app::backend::real";
// The kinds of the play's phase marks (push_instant_now notes the launch).
constexpr std::uint8_t kDeployPhase = 0;
constexpr std::uint8_t kLaunchPhase = 1;

template <class T>
std::expected<T, AppError> play_mapped(core_types::CoreResult<T> result) {
  if (!result) return std::unexpected(AppError::from_core_error(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

std::unexpected<AppError> play_conflict(std::string message) {
  return std::unexpected(AppError{ErrorCode::Conflict, std::move(message), std::nullopt});
}

// One telemetry event per phase reached: its time up to the next phase (or the end of the run),
// the run's error on the last one only.
void track_play_phases(const RealBackend& backend, bool clean, const std::vector<InstantMark>& marks,
                       const AppError* error) {
  const auto end = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const bool last = i + 1 == marks.size();
    const auto until = last ? end : marks[i + 1].at;
    const auto took = std::max(std::chrono::nanoseconds{0}, std::chrono::duration_cast<std::chrono::nanoseconds>(until - marks[i].at));
    const std::string_view name = marks[i].kind == kLaunchPhase ? "launch" : (clean ? "restore" : "deploy");
    track_event(backend, name, last ? error : nullptr, took,
                {{"via", std::string("play")}, {"mode", std::string(clean ? "clean" : "modded")}});
  }
}

// The deploy (or restore) and the launch: steps that are reported to telemetry whatever happens.
std::expected<void, AppError> deploy_and_launch(const RealBackendHandle& backend, const WiredServices& services,
                                                const core_types::StoredInstall& install, bool clean,
                                                std::vector<InstantMark>& marks) {
  const core::CorePorts& ports = services.ports;
  const core_types::ProgressFn quiet = [](std::uint64_t, std::uint64_t, const std::string&) {};
  marks.push_back(InstantMark{kDeployPhase, std::chrono::steady_clock::now()});
  auto deployed = play_mapped(clean ? services.deploy->deploy_clean(install.id, quiet, never_cancelled())
                                    : services.deploy->deploy_active_profile(install.id, quiet, never_cancelled()));
  if (!deployed) return std::unexpected(std::move(deployed.error()));
  if (clean) {
    if (auto complete = play_mapped(services.deploy->check_undeploy_leftovers(install, *deployed)); !complete) {
      return std::unexpected(std::move(complete.error()));
    }
  }

  push_instant_now(marks);
  if (auto verified = play_mapped(core::verify_launch_bootstrap(ports, install, clean, *deployed)); !verified) {
    return std::unexpected(std::move(verified.error()));
  }
  GameLaunchContext session = build_game_session(backend, install, clean, *ports.repo, *deployed);
  auto launched = play_mapped(ports.game->launch_with_session(install, clean ? game::LaunchMode::Clean : game::LaunchMode::Modded,
                                                              *deployed, game_session_exit_hook(std::move(session))));
  if (!launched) return std::unexpected(std::move(launched.error()));
  if (ports.events) ports.events->forward_core_event(core::GameStateChanged{install.id, core_types::build_of(install), true});
  return {};
}

}  // namespace

std::expected<GameState, AppError> run_play_blocking(const RealBackendHandle& backend, PlayMode mode) {
  auto wired = backend->services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const WiredServices& services = wired->get();
  // The start always wires the deploy service and the game port over the open library.
  const core::CorePorts& ports = services.ports;
  const bool clean = mode == PlayMode::clean;

  auto current = play_mapped(core::current_game_install(*ports.repo));
  if (!current) return std::unexpected(std::move(current.error()));
  const std::string install_id = current->id;
  auto selected = play_mapped(core::get_game_install(*ports.repo, install_id));
  if (!selected) return std::unexpected(std::move(selected.error()));

  // Held to the very end of the run, on every path: the deploy below covers every change made so
  // far, and no automatic deploy starts while play runs.
  AutoDeployHold claim;
  if (!clean && !ports.game->is_running(*selected)) claim = backend->auto_deploy().take();

  auto install = play_mapped(core::get_game_install(*ports.repo, install_id));
  if (!install) return std::unexpected(std::move(install.error()));
  if (ports.game->is_running(*install)) return std::unexpected(AppError::from_core_error(core_types::CoreError::game_running()));
  if (auto blockers = core::launch_issues_for_install(ports, *install); !blockers.empty()) {
    return play_conflict(std::move(blockers.front().message));
  }
  if (clean) {
    auto foreign = play_mapped(core::check_legacy_native_host(ports, *install));
    if (!foreign) return std::unexpected(std::move(foreign.error()));
    if (*foreign) return play_conflict(std::move((*foreign)->message));
  }

  std::vector<InstantMark> marks;
  auto started = deploy_and_launch(backend, services, *install, clean, marks);
  track_play_phases(*backend, clean, marks, started ? nullptr : &started.error());
  if (!started) return std::unexpected(std::move(started.error()));

  auto state = play_mapped(core::get_game_state(ports, install_id));
  if (!state) return std::unexpected(std::move(state.error()));
  // The start's "game://state" is the last state the page was told, so the watcher's next look
  // tells nothing new. Only once the process shows, though: a game whose process has not appeared
  // yet would read to that look as one that exited (a second state event, and the exit's build
  // check while the game starts).
  if (state->running) backend->last_game_state().exchange(std::make_pair(install_id, true));
  return reshape_game_state(*state);
}

AsyncResult<GameState> RealBackend::play(PlayMode mode) {
  auto self = shared_from_this();
  if (mode == PlayMode::modded) {
    if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
    // The revocation list is checked before a modded start only, as the play operation's own rule
    // has it: the revocation check's account of its callers says every start, but a clean start
    // deploys nothing for a fresh list to govern.
    auto check = await_revocation_check_before_deploy(self);
    co_await std::move(check);
  }
  platform::Runtime* runtime = self->runtime();
  if (runtime == nullptr) {
    co_return std::unexpected(AppError{ErrorCode::Internal, "The app's task runtime is not running.", std::nullopt});
  }
  auto pending = run_blocking(*runtime, [self, mode] { return run_play_blocking(self, mode); }, "the play task");
  auto played = co_await std::move(pending);
  if (played) {
    // One look at the game right away, without waiting for the watcher's next round.
    asio::post(runtime->blocking_executor(), [self] {
      try {
        track_game_session_blocking(self, GameWatchHooks{TaskClock::system(), owed_deploy_of(self)});
      } catch (const std::exception& e) {
        platform::log_warn(kPlayLog, fmt::format("game watch after play failed: {}", e.what()));
      }
    });
  }
  co_return played;
}

}  // namespace qv::backend
