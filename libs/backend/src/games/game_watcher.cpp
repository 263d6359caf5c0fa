#include "qv/backend/games/game_watcher.hpp"

#include <fmt/format.h>

#include <set>

#include "qv/backend/jobs/job_events.hpp"
#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/core/games/game_installs.hpp"
#include "qv/core/install/install_roots.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/core_types/library/build_identity.hpp"
#include "qv/diagnostics/usage_stats.hpp"
#include "qv/diagnostics/wake_signal.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kGameWatcherLog = "qv_app::backend::real";

// The owed deploy at an exit of the install's game: started only when it is still wanted.
std::shared_ptr<void> start_owed_deploy(const RealBackendHandle& backend, OwedDeploy& owed, const std::string& install_id) {
  if (!owed.take_pending()) return nullptr;
  auto settings = backend->load_settings();
  if (!settings || !settings->auto_deploy) return nullptr;
  if (!backend->require_signed_in()) return nullptr;
  if (owed.app_version_unsupported()) return nullptr;
  if (!owed.should_auto_deploy(install_id)) return nullptr;
  OwedDeployStart started = owed.start();
  if (const auto& events = backend->events()) {
    events->emit_job_progress(JobProgress{started.job_id, JobKind::deploy, 0, 0, std::string(kOwedDeployMessage)});
  }
  return std::move(started.start_guard);
}

}  // namespace

std::uint32_t count_loaded_mods(const core::CorePorts& ports, const core_types::StoredInstall& install) {
  if (!ports.deploy) return 0;
  auto deployed = ports.deploy->deployed_files(core::deploy_record_of(install));
  if (!deployed) return 0;
  std::set<manifest::RefParts> seen;
  std::uint32_t count = 0;
  for (const auto& [target, entry] : deployed->files) {
    const auto* origin = std::get_if<core_types::DeployedPackageOrigin>(&entry.origin);
    if (origin == nullptr || !seen.insert(origin->mod_ref).second) continue;
    auto version = ports.repo->get_version(install.id, origin->version_id);
    const bool launcher = version && *version && (*version)->manifest.kind == manifest::PackageKind::Launcher;
    if (!launcher && count < kModsLoadedLimit) ++count;
  }
  return count;
}

void track_game_session(const RealBackendHandle& backend, const GameWatchHooks& hooks) {
  auto wired = backend->services();
  if (!wired) return;
  const WiredServices& services = wired->get();
  const core::CorePorts& ports = services.ports;

  auto install = core::current_game_install(*ports.repo);
  if (!install) {
    if (services.usage) services.usage->record_tick(false, nullptr);
    return;
  }
  const bool running = ports.game && ports.game->is_running(*install);
  // The counted session ended on this tick: the game ran at the usage store's last tick and runs
  // no more (also when the install changed meanwhile), and the day's totals go out at once. A
  // session whose install vanished while the game ran was ended by a tick without an install,
  // which wakes nobody. Play's own tick may overlap one of ours; a wake-up raised twice is one.
  bool exited = false;
  if (services.usage) {
    const bool ran = services.usage->game_running();
    services.usage->record_tick(running, [&] { return std::optional<std::uint32_t>(count_loaded_mods(ports, *install)); });
    exited = ran && !running;
  }
  if (exited) backend->usage_upload_signal()->raise();

  const auto before = backend->last_game_state().exchange(std::make_pair(install->id, running));
  const bool changed = !before || before->first != install->id || before->second != running;
  const bool exited_here = before && before->second && !running && before->first == install->id;

  std::shared_ptr<void> start_guard;  // the owed deploy begins once the tick has ended
  if (exited_here) {
    if (auto build = core::refresh_install_build(ports, install->id); !build) {
      platform::log_warn(kGameWatcherLog, fmt::format("build check after the game exited failed: {}", build.error().message()),
                         {{"install", install->id}});
    }
    if (hooks.owed_deploy) start_guard = start_owed_deploy(backend, *hooks.owed_deploy, install->id);
  }
  if (changed && ports.events) ports.events->forward_core_event(core::GameStateChanged{install->id, core_types::build_of(*install), running});
}

void track_game_session_blocking(const RealBackendHandle& backend, const GameWatchHooks& hooks) {
  track_game_session(backend, hooks);
}

asio::awaitable<void> run_game_watcher(RealBackendHandle backend, GameWatchHooks hooks) {
  hooks.clock = hooks.clock.completed();
  std::chrono::seconds counted{0};
  for (;;) {
    if (backend->runtime() != nullptr) {
      // The watch reports its own failures; the next round looks again.
      auto tick = run_blocking(*backend->runtime(), [backend, hooks] { track_game_session_blocking(backend, hooks); });
      auto ignored = co_await std::move(tick);
      (void)ignored;
    }
    auto pause = hooks.clock.sleeper->sleep(kGameWatchPause);
    co_await std::move(pause);
    const bool due = counted.count() > 57;
    counted += kGameWatchPause;
    if (!due) continue;
    counted = std::chrono::seconds{0};
    auto wired = backend->services();
    if (!wired || !wired->get().auth) continue;
    (void)wired->get().auth->enforce_limits();
    auto noted = wired->get().auth->note_activity();
    (void)noted;
  }
}

}  // namespace qv::backend
