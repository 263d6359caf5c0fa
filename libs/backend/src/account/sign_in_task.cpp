#include "qv/backend/account/sign_in_task.hpp"

#include <fmt/format.h>


#include "qv/backend/account/account_profile_check.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {
constexpr std::string_view kSignInTaskLog = "qv_app::backend::real";
}

asio::awaitable<void> run_sign_in_task(std::shared_ptr<core::AuthService> auth, RealBackendHandle backend) {
  auto result = co_await auth->sign_in();
  if (!result) {
    platform::log_warn(kSignInTaskLog, fmt::format("sign-in failed: {}", result.error().message()));
    co_return;
  }
  platform::log_info(kSignInTaskLog, fmt::format("sign-in finished: {}", core::session_state_name(*result)));
  if (backend && !backend->in_recovery_mode()) co_await load_me_with_refresh(backend);
}

}  // namespace qv::backend
