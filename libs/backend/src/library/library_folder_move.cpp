#include "qv/backend/library/library_folder_move.hpp"

#include <fmt/format.h>

#include <system_error>

#include "qv/archive/extract.hpp"
#include "qv/backend/deploy/deploy_journal_folders.hpp"
#include "qv/backend/settings/data_folder_checks.hpp"
#include "qv/backend/settings/folder_copy_progress.hpp"
#include "qv/backend/shared/app_error_conversions.hpp"
#include "qv/core/deploy/deploy_service.hpp"
#include "qv/core/games/game_installs.hpp"
#include "qv/core/library/library_bodies.hpp"
#include "qv/core/library/library_folder.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLibraryMoveLog = "qv_app::backend::real::staging";

void remove_folder_logged(const fs::path& path) {
  const std::error_code ec = archive::remove_folder_tree(path);
  if (!ec || ec == std::errc::no_such_file_or_directory) return;
  platform::log_warn(kLibraryMoveLog, fmt::format("could not delete {}: {}", path.string(), ec.message()));
}

bool deploy_after_library_move(const RealBackendHandle& backend, const WiredServices& services,
                               const std::string& install_id, const JobContextHandle& ctx) {
  emit_job_progress_text(*ctx, 0, 0, "Deploying the mods again");
  auto deployed = services.deploy->deploy_active_profile_in_brief(install_id, job_progress_fn(ctx), never_cancelled());
  if (deployed) return true;
  platform::log_warn(kLibraryMoveLog, fmt::format("deploying after the library move failed: {}", deployed.error().message()));
  backend->schedule_auto_deploy();
  return false;
}

}  // namespace

void report_library_copy_progress(JobContext& ctx, std::uint64_t done, std::uint64_t total) {
  emit_job_progress_text(ctx, done, total, "Moving the library folder");
}

void log_staging_181(const fs::path& from, const fs::path& to) {
  platform::log_info(kLibraryMoveLog, "library folder moved", {{"from", from.string()}, {"to", to.string()}});
}

JobResult move_library_folder(const RealBackendHandle& backend, const JobContextHandle& ctx, const std::string& install_id,
                              const fs::path& new_folder, const fs::path& data_dir) {
  auto wired = backend->services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const WiredServices& services = wired->get();
  const core::CorePorts& ports = services.ports;
  auto install = core::get_game_install(*ports.repo, install_id);
  if (!install) return std::unexpected(AppError::from_core_error(std::move(install.error())));
  const fs::path old_folder = install->staging_root;

  AutoDeployHold hold;
  if (auto current = core::current_game_install(*ports.repo); current && current->id == install->id) {
    hold = backend->auto_deploy().take();
  }
  const bool held = hold.held();

  // Deployed means deployed files or kept backups of game files, the same test as the folder switch
  // below makes: while either is reported the mods leave the game first.
  auto deployed_now = core::mods_deployed(ports, *install);
  if (!deployed_now) return std::unexpected(AppError::from_core_error(std::move(deployed_now.error())));
  const bool deployed = *deployed_now;
  if (deployed) {
    emit_job_progress_text(*ctx, 0, 0, "Removing the deployed mods from the game");
    auto undeployed = services.deploy->undeploy_all(*install, job_progress_fn(ctx), never_cancelled());
    if (!undeployed) return std::unexpected(AppError::from_core_error(std::move(undeployed.error())));
  }

  // From here on a failure undoes the move and deploys the mods again.
  auto fail = [&](AppError error) -> JobResult {
    if (deployed) deploy_after_library_move(backend, services, install->id, ctx);
    return std::unexpected(std::move(error));
  };

  // The target may have changed since the operation looked at it, above all while the mods left
  // the game: a failed copy or record takes the new folder with everything in it, which would
  // delete whatever was put there in between. The same check as the operation's, made again.
  if (auto checked = check_data_dir_target(old_folder, new_folder); !checked) return fail(std::move(checked.error()));

  bool copied = false;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(old_folder, ec))) {
    fs::create_directories(new_folder, ec);
    if (ec) return fail(app_error_from_io(ec));
    copied = true;
  } else {
    fs::create_directories(new_folder.parent_path(), ec);
    if (ec) return fail(app_error_from_io(ec));
    std::error_code ignored;
    if (fs::is_directory(fs::symlink_status(new_folder, ignored)) && fs::is_empty(new_folder, ignored)) {
      fs::remove(new_folder, ignored);
    }
    fs::rename(old_folder, new_folder, ec);
    if (ec) {
      fs::create_directories(new_folder, ec);
      if (ec) return fail(app_error_from_io(ec));
      auto copy = copy_folder_with_progress(old_folder, new_folder, [&ctx](std::uint64_t done, std::uint64_t total) {
        report_library_copy_progress(*ctx, done, total);
      });
      if (!copy) {
        remove_folder_logged(new_folder);
        return fail(std::move(copy.error()));
      }
      const std::uint64_t old_size = folder_size(old_folder);
      const std::uint64_t new_size = folder_size(new_folder);
      if (old_size != new_size) {
        remove_folder_logged(new_folder);
        return fail(AppError{ErrorCode::Internal,
                             fmt::format("The copy of the library folder is incomplete ({} of {} bytes).", new_size, old_size),
                             std::nullopt});
      }
      copied = true;
    }
  }

  if (auto recorded = core::switch_library_folder(ports, install->id, new_folder); !recorded) {
    if (copied) {
      remove_folder_logged(new_folder);
    } else if (fs::rename(new_folder, old_folder, ec); ec) {
      platform::log_error(kLibraryMoveLog, fmt::format("could not move the library folder back from {} to {}: {}",
                                                       new_folder.string(), old_folder.string(), ec.message()));
    }
    return fail(AppError::from_core_error(std::move(recorded.error())));
  }

  log_staging_181(old_folder, new_folder);
  if (copied) {
    emit_job_progress_text(*ctx, 0, 0, "Removing the old library folder");
    remove_folder_logged(old_folder);
  }
  if (auto installs = ports.repo->list_installs()) remember_deploy_journal_folders(data_dir, *installs);
  if (const auto& events = backend->events()) events->emit_library_changed(install->id, {});
  if (deployed) {
    if (!deploy_after_library_move(backend, services, install->id, ctx) && held) backend->schedule_auto_deploy();
  } else if (held) {
    backend->schedule_auto_deploy();
  }
  emit_job_progress_text(*ctx, 1, 1, "Library folder moved");
  return {};
}

JobResult run_library_move_blocking(const std::string& install_id, const fs::path& new_folder, const fs::path& data_dir,
                                    const RealBackendHandle& backend, const JobContextHandle& ctx) {
  return move_library_folder(backend, ctx, install_id, new_folder, data_dir);
}

asio::awaitable<JobResult> run_library_move_job(std::string install_id, fs::path new_folder, RealBackendHandle backend,
                                                JobContextHandle ctx) {
  fs::path data_dir = backend->config().data_dir;
  auto work = run_blocking(std::move(backend), std::move(ctx),
                           [install_id = std::move(install_id), new_folder = std::move(new_folder),
                            data_dir = std::move(data_dir)](const RealBackendHandle& b, const JobContextHandle& job) {
                             return run_library_move_blocking(install_id, new_folder, data_dir, b, job);
                           });
  co_return co_await std::move(work);
}

std::string start_library_move_job(const RealBackendHandle& backend, std::string install_id, fs::path new_folder) {
  return spawn_job(backend, JobKind::migrate,
                   [install_id = std::move(install_id), new_folder = std::move(new_folder)](RealBackendHandle b,
                                                                                             JobContextHandle ctx) {
                     return run_library_move_job(install_id, new_folder, std::move(b), std::move(ctx));
                   });
}

}  // namespace qv::backend
