#include "qv/backend/tasks/gsd_refresh_loop.hpp"

#include <expected>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/backend/games/build_rechecks.hpp"
#include "qv/backend/jobs/ui_event_sink.hpp"
#include "qv/backend/updates/revocation_checks.hpp"
#include "qv/gsd/service.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kGsdRefreshLog = "qv_app::backend::real::security";

// Whatever the page asked while there was no definition at all (a first start, fetching one)
// was answered without it, at once rather than after the fetch: every install is announced as
// changed so that the page asks again.
void announce_installs_changed_blocking(const RealBackend& backend) {
  auto wired = backend.services();
  const auto& events = backend.events();
  if (!wired || !events) return;
  auto installs = wired->get().ports.repo->list_installs();
  if (!installs) return;
  for (const auto& install : *installs) events->emit_library_changed(install.id, {});
}

}  // namespace

asio::awaitable<void> run_gsd_refresh_iteration(RealBackendHandle backend) {
  auto wired = backend->services();
  if (!wired || backend->runtime() == nullptr) co_return;
  platform::Runtime& runtime = *backend->runtime();
  core::CorePorts ports = wired->get().ports;

  if (ports.gsd) {
    auto refresh = ports.gsd->refresh();
    auto change = co_await std::move(refresh);
    if (!change) {
      // What the program goes on with: the definition it has (its cached copy), or none at all.
      const auto& definitions = wired->get().definitions;
      const bool in_use = !definitions || gsd::gsd_snapshot(*definitions).has_value();
      platform::log_warn(kGsdRefreshLog,
                         in_use ? fmt::format("GSD refresh failed (using the cached copy): {}", change.error().message())
                                : fmt::format("GSD refresh failed (no definition in use until one is fetched): {}",
                                              change.error().message()));
    } else {
      platform::log_info(kGsdRefreshLog, fmt::format("GSD refresh: {}", change->debug()));
      if (change->changed) {
        // The build check reports its own failures.
        const bool first = !change->previous_revision;
        auto check = run_blocking(runtime, [backend, first] {
          recheck_install_builds_blocking(*backend);
          if (first) announce_installs_changed_blocking(*backend);
        });
        auto ignored = co_await std::move(check);
        (void)ignored;
      }
    }
  }

  auto fetch = run_blocking(runtime, [ports]() -> RevocationCheckResult {
    auto outcome = refresh_revocations_blocking(ports);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    return std::optional<core::RevocationRefreshOutcome>(std::move(*outcome));
  });
  auto result = co_await std::move(fetch);
  run_revocation_check(result, [backend] { backend->schedule_auto_deploy(); });
}

asio::awaitable<void> run_gsd_refresh_loop(RealBackendHandle backend, TaskClock clock) {
  clock = clock.completed();
  for (;;) {
    auto iteration = run_gsd_refresh_iteration(backend);
    co_await std::move(iteration);
    auto pause = clock.sleeper->sleep(kGsdRefreshPause);
    co_await std::move(pause);
  }
}

}  // namespace qv::backend
