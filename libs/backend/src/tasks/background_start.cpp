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

// Game crash reports and game session records belong to the logs folder; earlier versions kept
// them in the data folder. Those files move once (a name already taken in the logs folder stays
// where it is), and the old folder goes when it is left empty.
void move_game_reports_to_logs_folder(const std::filesystem::path& data_dir, const std::filesystem::path& logs_dir) {
  if (data_dir.empty() || logs_dir.empty()) return;
  std::size_t moved = 0;
  for (const char* name : {"game-crashes", "game-sessions"}) {
    const auto old_folder = data_dir / name;
    const auto new_folder = logs_dir / name;
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(old_folder, ec))) continue;
    if (std::filesystem::equivalent(old_folder, new_folder, ec)) continue;
    ec = platform::create_private_folders(new_folder);
    if (ec) continue;
    for (const auto& entry : std::filesystem::directory_iterator(old_folder, ec)) {
      std::error_code entry_ec;
      if (!entry.is_regular_file(entry_ec)) continue;
      const auto target = new_folder / entry.path().filename();
      if (std::filesystem::exists(std::filesystem::symlink_status(target, entry_ec))) continue;
      std::filesystem::rename(entry.path(), target, entry_ec);
      if (!entry_ec) ++moved;
    }
    std::filesystem::remove(old_folder, ec);  // only when empty
  }
  if (moved > 0) platform::log_info(kBackgroundStartLog, fmt::format("moved {} game reports to the logs folder", moved));
}

}  // namespace

void run_startup_checks_blocking(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return;
  const WiredServices& services = wired->get();
  std::vector<core_types::StoredInstall> installs;
  if (auto listed = services.ports.repo->list_installs()) installs = std::move(*listed);
  remember_deploy_journal_folders(backend.config().data_dir, installs);
  move_game_reports_to_logs_folder(backend.config().data_dir, backend.config().logs_dir);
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
