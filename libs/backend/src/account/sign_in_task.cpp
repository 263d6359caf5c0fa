#include "qv/backend/account/sign_in_task.hpp"

#include <fmt/format.h>

#include <utility>

#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {
constexpr std::string_view kSignInTaskLog = "qv_app::backend::real";
}

asio::awaitable<void> run_sign_in_task(std::shared_ptr<core::AuthService> auth, RealBackendHandle backend,
                                       LoadMe load_me_with_refresh) {
  auto result = co_await auth->sign_in();
  if (!result) {
    platform::log_warn(kSignInTaskLog, fmt::format("sign-in failed: {}", result.error().message()));
    co_return;
  }
  platform::log_info(kSignInTaskLog, fmt::format("sign-in finished: {}", core::session_state_name(*result)));
  if (backend && !backend->in_recovery_mode() && load_me_with_refresh) co_await load_me_with_refresh();
}

}  // namespace qv::backend
