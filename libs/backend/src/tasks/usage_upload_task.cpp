#include "qv/backend/tasks/usage_upload_task.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "qv/backend/tasks/wake_or_timeout.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/diagnostics/usage_stats.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

bool admin_signed_in(const core::SessionState& state) {
  const auto user = core::user_of_state(state);
  return user && std::ranges::find(user->roles, core::UserRole::Admin) != user->roles.end();
}

asio::awaitable<void> usage_upload_task(RealBackendHandle backend, TaskClock clock) {
  if (!backend || backend->in_recovery_mode() || backend->runtime() == nullptr) co_return;
  auto wired = backend->services();
  if (!wired || !wired->get().usage) co_return;
  const std::shared_ptr<diagnostics::UsageStore> usage = wired->get().usage;
  const std::shared_ptr<core::AuthService> auth = wired->get().auth;
  clock = clock.completed();
  std::chrono::seconds wait = kUsageUploadFirstWait;
  for (;;) {
    auto waited = wake_or_timeout(*backend->usage_upload_signal(), *clock.sleeper, wait);
    (void)co_await std::move(waited);
    wait = kUsageUploadPeriod;
    if (auth && admin_signed_in(auth->state())) continue;
    auto pass = usage->upload();
    auto outcome = co_await std::move(pass);
    if (!outcome) {
      platform::log_debug("qv_app::backend::real",
                          fmt::format("usage statistics not sent (retrying later): {}", outcome.error()));
    }
  }
}

}  // namespace qv::backend
