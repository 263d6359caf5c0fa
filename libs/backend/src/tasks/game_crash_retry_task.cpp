#include "qv/backend/tasks/game_crash_retry_task.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include <asio/use_future.hpp>

#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kGameCrashRetryLog = "qv_app::backend::real";

class AuthGameCrashSession final : public diagnostics::GameCrashSession {
 public:
  AuthGameCrashSession(std::shared_ptr<core::AuthService> auth, platform::Runtime& runtime)
      : auth_(std::move(auth)), runtime_(runtime) {}

  // The user the sign-in state carries, whichever state that is; the token request decides
  // whether a report can go.
  std::optional<std::string> current_user_id() override {
    auto user = auth_->current_user();
    if (!user) return std::nullopt;
    return user->id;
  }
  std::optional<std::string> access_token() override {
    auto token = platform::spawn(runtime_.executor(), auth_->access_token(), asio::use_future).get();
    if (!token) return std::nullopt;
    return std::string(token->expose());
  }
  void refresh_session() override {
    (void)platform::spawn(runtime_.executor(), auth_->refresh(), asio::use_future).get();
  }

 private:
  std::shared_ptr<core::AuthService> auth_;
  platform::Runtime& runtime_;
};

}  // namespace

std::unique_ptr<diagnostics::GameCrashSession> game_crash_session(const RealBackendHandle& backend) {
  if (!backend || backend->runtime() == nullptr) return nullptr;
  auto wired = backend->services();
  if (!wired || !wired->get().auth) return nullptr;
  return std::make_unique<AuthGameCrashSession>(wired->get().auth, *backend->runtime());
}

std::expected<void, std::string> upload_game_crash_reports_blocking(const RealBackendHandle& backend) {
  auto wired = backend->services();
  if (!wired) return std::unexpected(wired.error().message);
  const WiredServices& services = wired->get();
  auto session = game_crash_session(backend);
  if (!session || !services.platform || !services.ports.repo) return {};
  diagnostics::GameCrashUploadTarget target{services.platform->client().http().http, backend->config().api_base_url,
                                            services.install_id};
  // The logs folder, where the end of a game session stores its crash reports and the upload
  // pass's own rule looks; the task's description names "game-crashes" of the data folder, where
  // no report ever lies.
  return diagnostics::upload_game_crash_report(backend->config().logs_dir / "game-crashes", *services.ports.repo,
                                               target, *session);
}

asio::awaitable<void> run_game_crash_retry_task(RealBackendHandle backend, TaskClock clock) {
  if (!backend || backend->in_recovery_mode() || backend->runtime() == nullptr) co_return;
  clock = clock.completed();
  platform::Runtime& runtime = *backend->runtime();
  for (;;) {
    auto waited = wake_or_timeout(*backend->game_crash_upload_signal(), *clock.sleeper, kGameCrashRetryPause);
    (void)co_await std::move(waited);
    auto attempt = run_blocking(runtime, [backend] { return upload_game_crash_reports_blocking(backend); },
                                "the game crash upload");
    auto outcome = co_await std::move(attempt);
    std::optional<std::string> failure;
    if (!outcome) {
      failure = app_error_text(outcome.error());
    } else if (!*outcome) {
      failure = fmt::format("{}", outcome->error());
    }
    if (failure) {
      platform::log_debug(kGameCrashRetryLog, fmt::format("game crash reports not sent (retrying later): {}", *failure));
    }
  }
}

}  // namespace qv::backend
