#include "qv/backend/tasks/gsd_refresh_loop.hpp"

#include <expected>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/backend/games/build_rechecks.hpp"
#include "qv/backend/updates/revocation_checks.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kGsdRefreshLog = "qv_app::backend::real::security";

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
      platform::log_warn(kGsdRefreshLog,
                         fmt::format("GSD refresh failed (using the cached copy): {}", change.error().message()));
    } else {
      platform::log_info(kGsdRefreshLog, fmt::format("GSD refresh: {}", change->debug()));
      if (change->changed) {
        // The build check's outcome, a failure included, is not reported.
        auto check = run_blocking(runtime, [backend] { recheck_install_builds_blocking(*backend); });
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
  run_revocation_check(backend, result);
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
