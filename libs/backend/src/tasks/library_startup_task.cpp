#include "qv/backend/tasks/library_startup_task.hpp"

#include <fmt/format.h>

#include <variant>

#include "qv/backend/account/account_profile_check.hpp"
#include "qv/backend/tasks/periodic_tasks.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/net/downloads/download_queue.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kLibraryStartupLog = "qv_app::backend::real";

// Step one: the first sign-in state, then the renewal. Callers of the sign-in state are released
// on every road before the identity provider is asked.
asio::awaitable<void> restore_session(std::shared_ptr<core::AuthService> auth) {
  auto loaded = auth->load_session();
  if (!loaded) {
    auth->mark_restored();
    platform::log_warn(kLibraryStartupLog, fmt::format("session restore failed: {}", loaded.error().message()));
    co_return;
  }
  if (!*loaded) {
    auth->mark_restored();
    const core::SessionState state = auth->set_state(core::session_state::SignedOut{});
    platform::log_info(kLibraryStartupLog, fmt::format("session: {}", core::session_state_name(state)));
    co_return;
  }
  auto restore = auth->restore();
  auto restored = co_await std::move(restore);
  if (!restored) {
    platform::log_warn(kLibraryStartupLog, fmt::format("session restore failed: {}", restored.error().message()));
  } else if (std::holds_alternative<core::session_state::OfflineGrace>(*restored)) {
    // The renewal answers with a state however it ends; offline grace is the one left when the
    // identity provider could not be reached. Any other state, expired and signed out included,
    // is where the renewal settled.
    platform::log_warn(kLibraryStartupLog, fmt::format("session restore failed: {}", renewal_failure(*restored)->message()));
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

asio::awaitable<void> run_library_startup(RealBackendHandle backend, LibraryStartupHooks hooks) {
  if (!backend || backend->in_recovery_mode()) co_return;
  const WiredServices& services = backend->services()->get();
  if (services.auth) {
    auto restore = restore_session(services.auth);
    co_await std::move(restore);
  }

  if (hooks.start_definition_loop) {
    hooks.start_definition_loop(backend);
  } else {
    spawn_gsd_refresh_loop(backend);
  }

  auto check = hooks.check_account ? hooks.check_account(backend) : load_me_with_refresh(backend);
  co_await std::move(check);

  if (!services.downloads || !hooks.continue_install) co_return;
  const auto queue = services.downloads;
  const auto continued =
      interrupted_installs(queue->list(), [&queue](const std::string& id) { return queue->can_resume(id); });
  for (const auto& entry : continued) {
    platform::log_info(kLibraryStartupLog, "continuing an interrupted install", {{"download", entry.id}});
    hooks.continue_install(backend, entry);
  }
}

}  // namespace qv::backend
