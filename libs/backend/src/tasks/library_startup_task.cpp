#include "qv/backend/tasks/library_startup_task.hpp"

#include <fmt/format.h>

#include "qv/backend/account/account_profile_check.hpp"
#include "qv/backend/account/auth_state_reshape.hpp"
#include "qv/backend/install/install_jobs.hpp"
#include "qv/backend/tasks/periodic_tasks.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/net/downloads/download_queue.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kLibraryStartupLog = "qv_app::backend::real";

// Step one: the auth service's restore sets the first sign-in state, releases the callers that
// wait for it and then renews the session; here its outcome is logged.
asio::awaitable<void> restore_session(const RealBackendHandle& backend, std::shared_ptr<core::AuthService> auth) {
  auto restore = auth->restore();
  auto restored = co_await std::move(restore);
  if (!restored) {
    platform::log_warn(kLibraryStartupLog, fmt::format("session restore failed: {}", restored.error().message()));
    // The state stays signed out, so no change of it is announced. On Linux the desktop's keyring
    // may have held the read up with its prompt for a password, which the credential store of
    // Windows never does; the window, whose pages asked meanwhile, is told the state once more, so
    // that they ask again and say why the player is signed out.
    if (backend->events()) {
      if (auto view = reshape_auth_state(auth->state())) backend->events()->emit_auth_state(*view);
    }
  } else if (auto failure = auth->restore_renewal_failure()) {
    // The renewal failed: the identity provider refused the stored session (which signed the
    // player out) or could not be reached (offline grace, or expired once the grace is over).
    platform::log_warn(kLibraryStartupLog, fmt::format("session restore failed: {}", failure->message()));
  } else {
    platform::log_info(kLibraryStartupLog, fmt::format("session: {}", core::session_state_name(*restored)));
  }
}

}  // namespace

std::vector<core::DownloadEntry> interrupted_installs(const std::vector<core::DownloadEntry>& entries,
                                                      const std::function<bool(const std::string&)>& can_resume) {
  std::vector<core::DownloadEntry> out;
  for (const auto& entry : entries) {
    switch (entry.state) {
      case core_types::DownloadState::Queued:
      case core_types::DownloadState::Downloading:
      case core_types::DownloadState::Verifying:
        if (!can_resume || !can_resume(entry.id)) out.push_back(entry);
        break;
      default: break;
    }
  }
  return out;
}

asio::awaitable<void> run_library_startup(RealBackendHandle backend) {
  if (!backend || backend->in_recovery_mode()) co_return;
  const WiredServices& services = backend->services()->get();
  if (services.auth) {
    auto restore = restore_session(backend, services.auth);
    co_await std::move(restore);
  }

  spawn_gsd_refresh_loop(backend);

  auto check = load_me_with_refresh(backend);
  co_await std::move(check);

  if (!services.downloads) co_return;
  const auto queue = services.downloads;
  const auto continued =
      interrupted_installs(queue->list(), [&queue](const std::string& id) { return queue->can_resume(id); });
  for (const auto& entry : continued) {
    platform::log_info(kLibraryStartupLog, "continuing an interrupted install", {{"download", entry.id}});
    (void)start_download_install_job(backend, entry.mod_ref, entry.version);
  }
}

}  // namespace qv::backend
