#include "qv/backend/tasks/game_crash_retry_task.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "qv/core/session/auth_service.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kGameCrashRetryLog = "qv_app::backend::real";

class AuthGameCrashSession final : public diagnostics::GameCrashSession {
 public:
  explicit AuthGameCrashSession(std::shared_ptr<core::AuthService> auth) : auth_(std::move(auth)) {}

  // The user the sign-in state carries, whichever state that is; the token request decides
  // whether a report can go.
  std::optional<std::string> current_user_id() override {
    auto user = auth_->current_user();
    if (!user) return std::nullopt;
    return user->id;
  }
  asio::awaitable<std::optional<std::string>> access_token() override {
    auto token = co_await auth_->access_token();
    if (!token) co_return std::nullopt;
    co_return std::string(token->expose());
  }
  asio::awaitable<void> refresh_session() override { (void)co_await auth_->refresh(); }

 private:
  std::shared_ptr<core::AuthService> auth_;
};

}  // namespace

std::unique_ptr<diagnostics::GameCrashSession> game_crash_session(const RealBackendHandle& backend) {
  if (!backend) return nullptr;
  auto wired = backend->services();
  if (!wired || !wired->get().auth) return nullptr;
  return std::make_unique<AuthGameCrashSession>(wired->get().auth);
}

asio::awaitable<std::expected<void, std::string>> upload_game_crash_reports(RealBackendHandle backend) {
  auto wired = backend->services();
  if (!wired) co_return std::unexpected(wired.error().message);
  const WiredServices& services = wired->get();
  auto session = game_crash_session(backend);
  if (!session || !services.platform || !services.ports.repo) co_return std::expected<void, std::string>{};
  diagnostics::GameCrashUploadTarget target{services.platform->client().http(), backend->config().api_base_url,
                                            services.install_id};
  // The logs folder, where the end of a game session stores its crash reports and the upload
  // pass's own rule looks; the task's description names "game-crashes" of the data folder, where
  // no report ever lies.
  auto pass = diagnostics::upload_game_crash_report(backend->config().logs_dir / "game-crashes", *services.ports.repo,
                                                    std::move(target), *session);
  co_return co_await std::move(pass);
}

asio::awaitable<void> run_game_crash_retry_task(RealBackendHandle backend, TaskClock clock) {
  if (!backend || backend->in_recovery_mode() || backend->runtime() == nullptr) co_return;
  clock = clock.completed();
  for (;;) {
    auto waited = wake_or_timeout(*backend->game_crash_upload_signal(), *clock.sleeper, kGameCrashRetryPause);
    (void)co_await std::move(waited);
    // The pass runs right here, one at a time; its requests wait on the transfer pool.
    auto attempt = upload_game_crash_reports(backend);
    auto outcome = co_await std::move(attempt);
    if (!outcome) {
      platform::log_debug(kGameCrashRetryLog,
                          fmt::format("game crash reports not sent (retrying later): {}", outcome.error()));
    }
  }
}

}  // namespace qv::backend
