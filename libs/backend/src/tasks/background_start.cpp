#include "qv/backend/tasks/background_start.hpp"

#include <filesystem>

#include <fmt/format.h>

#include <asio/post.hpp>

#include "qv/backend/deploy/deploy_journal_folders.hpp"
#include "qv/backend/shared/display_texts.hpp"
#include "qv/core/deploy/deploy_service.hpp"
#include "qv/core/games/game_installs.hpp"
#include "qv/core/library/taken_back_catalogue.hpp"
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
    // A library that took versions back after a restore is copied at once: the snapshot it came
    // from does not hold them.
    const auto age = services.taken_back.empty() ? kDailySnapshotAge : std::chrono::seconds(0);
    if (auto snapshot = store::write_library_snapshot(*services.library, age); !snapshot) {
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
  if (!services.taken_back_versions.empty()) {
    // What the catalogue said of the versions taken back is asked for again, so that the library
    // shows them as it did before the damage (the creator's verified mark, the scan, the pictures).
    // Last: it waits for the web service, which the checks above do not need.
    if (auto refilled = core::refill_taken_back_catalogue_data(services.ports, services.taken_back_versions); !refilled) {
      platform::log_warn(kBackgroundStartLog,
                         fmt::format("the catalogue's records of the versions taken back were not kept: {}", refilled.error().message()));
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
