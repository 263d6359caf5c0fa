#include "qv/backend/tasks/background_start.hpp"

#include <filesystem>

#include <fmt/format.h>

#include <asio/post.hpp>

#include "qv/backend/deploy/deploy_journal_folders.hpp"
#include "qv/backend/shared/display_texts.hpp"
#include "qv/core/deploy/deploy_service.hpp"
#include "qv/core/games/game_installs.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/private_files.hpp"
#include "qv/store/library_db.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kBackgroundStartLog = "qv_app::backend::real";

}  // namespace

void run_startup_checks_blocking(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return;
  const WiredServices& services = wired->get();
  std::vector<core_types::StoredInstall> installs;
  if (auto listed = services.ports.repo->list_installs()) installs = std::move(*listed);
  remember_deploy_journal_folders(backend.config().data_dir, installs);
  if (services.library) {
    if (auto snapshot = store::write_library_snapshot(*services.library, kDailySnapshotAge); !snapshot) {
      platform::log_warn(kBackgroundStartLog, fmt::format("library.db snapshot failed: {}", snapshot.error().message()));
    }
  }
  for (const auto& install : installs) {
    if (services.deploy) {
      if (auto outcome = services.deploy->recover(install.id)) {
        platform::log_info(kBackgroundStartLog, fmt::format("deploy recovery: {}", recovery_outcome_debug_text(*outcome)), {{"install", install.id}});
      } else {
        platform::log_warn(kBackgroundStartLog, fmt::format("deploy recovery failed: {}", outcome.error().message()),
                           {{"install", install.id}});
      }
    }
    if (auto build = core::refresh_install_build(services.ports, install.id); !build) {
      platform::log_warn(kBackgroundStartLog, fmt::format("build check failed: {}", build.error().message()), {{"install", install.id}});
    }
  }
}

void start_background(const RealBackendHandle& backend, platform::Runtime& runtime,
                      const std::vector<BackgroundTaskStart>& tasks) {
  if (!backend || backend->in_recovery_mode()) return;
  asio::post(runtime.blocking_executor(), [backend] { run_startup_checks_blocking(*backend); });
  for (const auto& start : tasks) {
    if (start) start(backend);
  }
}

}  // namespace qv::backend
