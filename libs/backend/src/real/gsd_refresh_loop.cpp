#include "qv/backend/gsd_refresh_loop.hpp"

#include <fmt/format.h>

#include "qv/backend/build_rechecks.hpp"
#include "qv/backend/revocation_checks.hpp"
#include "qv/backend/ui_event_hub.hpp"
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
    auto refresh = await_blocking<gsd::GsdChange>(runtime, [gsd = ports.gsd]() -> std::expected<gsd::GsdChange, AppError> {
      auto change = gsd->refresh();
      // The core error's own text goes into the warning, so it travels as the message.
      if (!change) return std::unexpected(AppError{change.error().code(), change.error().message(), {}});
      return *change;
    });
    auto change = co_await std::move(refresh);
    if (!change) {
      platform::log_warn(kGsdRefreshLog, fmt::format("GSD refresh failed (using the cached copy): {}", change.error().message));
    } else {
      platform::log_info(kGsdRefreshLog, fmt::format("GSD refresh: {}", change->debug()));
      if (change->changed) {
        if (auto& hub = wired->get().hub) hub->forward_core_event(core::DefinitionUpdated{change->revision});
        auto check = await_blocking_quietly(runtime, [backend] { recheck_install_builds_blocking(*backend); });
        co_await std::move(check);
      }
    }
  }

  auto fetch = await_blocking<std::optional<core::RevocationRefreshOutcome>>(
      runtime, [ports]() -> RevocationCheckResult {
        auto outcome = refresh_revocations_blocking(ports);
        if (!outcome) return std::unexpected(std::move(outcome.error()));
        return std::optional<core::RevocationRefreshOutcome>(std::move(*outcome));
      });
  auto result = co_await std::move(fetch);
  run_revocation_check(result, [backend] { backend->schedule_auto_deploy(); });
}

asio::awaitable<void> run_gsd_refresh_loop(RealBackendHandle backend, TaskClock clock,
                                           std::optional<gsd::GsdService::LoadInFlight> first_load) {
  clock = clock.completed();
  for (;;) {
    auto iteration = run_gsd_refresh_iteration(backend);
    co_await std::move(iteration);
    first_load.reset();
    auto pause = clock.sleeper->sleep(kGsdRefreshPause);
    co_await std::move(pause);
  }
}

}  // namespace qv::backend
