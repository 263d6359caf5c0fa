#include "qv/backend/real_backend/library_work.hpp"

#include "qv/backend/real_backend/real_backend.hpp"

// The launch operations of the real backend: the launch methods an install can use, its launch
// set-up read and changed, and the VAD-IROR launcher's settings documents, folders and
// "game-dir.txt". Each runs its library and file work as one step on the blocking pool; the
// changes of the start and of the launcher's files first refuse while a job runs.

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "qv/backend/games/launch_change.hpp"
#include "qv/backend/games/launch_setup_record.hpp"
#include "qv/core/games/launch_methods.hpp"
#include "qv/core/games/launch_setup.hpp"
#include "qv/core/games/launch_setup_change.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/game/game_service.hpp"
#include "qv/game/larp_config.hpp"
#include "qv/game/larp_launch.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kVadIrorReference = "quorvel/vad-iror";

std::unexpected<AppError> launch_refusal(ErrorCode code, std::string message) {
  return std::unexpected(AppError{code, std::move(message), std::nullopt});
}

std::expected<core_types::StoredInstall, AppError> load_launch_install(const WiredServices& wired, const std::string& id) {
  auto install = core::get_game_install(*wired.ports.repo, id);
  if (!install) return std::unexpected(AppError::from_core_error(std::move(install.error())));
  return std::move(*install);
}

// The VAD-IROR checks: the chosen method is exactly "quorvel/vad-iror" and its program was located.
std::expected<std::filesystem::path, AppError> vad_iror_program(const core_types::StoredInstall& install) {
  if (!install.launch || install.launch->definition.id.to_string() != kVadIrorReference) {
    return launch_refusal(ErrorCode::Validation, "Select VAD-IROR first.");
  }
  if (!install.launch->program) return launch_refusal(ErrorCode::Validation, "Locate larp.exe or larp-nerr.exe first.");
  return std::filesystem::path(*install.launch->program);
}

// The local application data folder the launcher finds its preferences in: the one the game's
// environment maps (that of its Wine prefix), as the launch itself and `{localAppData}` use it.
std::optional<std::filesystem::path> larp_local_app_data(const WiredServices& wired) {
  if (!wired.games) return std::nullopt;
  return wired.games->env().known_folder(game::KnownFolder::LocalAppData);
}

// A failure of the launcher's files: a file changed behind our back is CONFLICT, the rest VALIDATION.
AppError larp_file_error(const game::IoError& error) {
  const bool stale = error.code == std::errc::file_exists;
  return AppError{stale ? ErrorCode::Conflict : ErrorCode::Validation, error.text(), std::nullopt};
}

std::expected<void, AppError> refuse_while_game_runs(const WiredServices& wired, const core_types::StoredInstall& install) {
  if (wired.ports.game && wired.ports.game->is_game_running(install)) {
    return std::unexpected(AppError::from_core_error(core_types::CoreError::game_running()));
  }
  return {};
}

// The set-up after a change, and whether the install changed is the one the core treats as current.
struct ChangedLaunchSetup {
  LaunchSetup setup;
  bool current = false;
};

std::expected<ChangedLaunchSetup, AppError> launch_setup_set_blocking(const WiredServices& wired, const std::string& install_id,
                                                                      const core::LaunchSetupChange& change) {
  auto setup = core::change_launch_setup(wired.ports, install_id, change);
  if (!setup) return std::unexpected(AppError::from_core_error(std::move(setup.error())));
  // The change is made; a set-up that does not read back only fails the answer.
  auto reshaped = reshape_launch_setup(*setup);
  if (!reshaped) return std::unexpected(std::move(reshaped.error()));
  auto current = core::current_game_install(*wired.ports.repo);
  return ChangedLaunchSetup{std::move(*reshaped), current && current->id == install_id};
}

}  // namespace

AsyncResult<std::vector<LaunchMethod>> RealBackend::launch_methods_list(std::string install_id) {
  auto pending = run_library_work<std::vector<LaunchMethod>>(
      shared_from_this(), [id = std::move(install_id)](const WiredServices& wired)
                              -> std::expected<std::vector<LaunchMethod>, AppError> {
        auto methods = core::list_launch_methods(wired.ports, id);
        if (!methods) return std::unexpected(AppError::from_core_error(std::move(methods.error())));
        return reshape_launch_methods(*methods);
      });
  auto methods = co_await std::move(pending);
  co_return methods;
}

AsyncResult<LaunchSetup> RealBackend::launch_setup_get(std::string install_id) {
  auto pending = run_library_work<LaunchSetup>(
      shared_from_this(),
      [id = std::move(install_id)](const WiredServices& wired) -> std::expected<LaunchSetup, AppError> {
        auto install = load_launch_install(wired, id);
        if (!install) return std::unexpected(std::move(install.error()));
        auto setup = core::launch_setup_for_install(wired.ports, *install);
        if (!setup) return std::unexpected(AppError::from_core_error(std::move(setup.error())));
        return reshape_launch_setup(*setup);
      });
  auto setup = co_await std::move(pending);
  co_return setup;
}

AsyncResult<LaunchSetup> RealBackend::launch_setup_set(std::string install_id, LaunchChange page_change) {
  // Only a change of the method or the program touches the start: options and a bare confirmation
  // go on while a job runs. The running job is told before anything about the change itself.
  const bool touches_start = launch_change_touches_start(page_change);
  if (touches_start && running_jobs.load() > 0) {
    co_return launch_refusal(ErrorCode::Conflict, "Wait until the running deploy, install or download finishes.");
  }
  auto converted = launch_change_to_core(page_change);
  if (!converted) co_return std::unexpected(std::move(converted.error()));
  core::LaunchSetupChange change = std::move(*converted);
  auto pending = run_library_work<ChangedLaunchSetup>(
      shared_from_this(), [id = std::move(install_id), change = std::move(change)](const WiredServices& wired) {
        return launch_setup_set_blocking(wired, id, change);
      });
  auto changed = co_await std::move(pending);
  if (!changed) co_return std::unexpected(std::move(changed.error()));
  if (changed->current && touches_start) schedule_auto_deploy();
  co_return std::move(changed->setup);
}

AsyncResult<game::LarpConfigView> RealBackend::larp_config_get(std::string install_id) {
  auto pending = run_library_work<game::LarpConfigView>(
      shared_from_this(),
      [id = std::move(install_id)](const WiredServices& wired) -> std::expected<game::LarpConfigView, AppError> {
        auto install = load_launch_install(wired, id);
        if (!install) return std::unexpected(std::move(install.error()));
        auto program = vad_iror_program(*install);
        if (!program) return std::unexpected(std::move(program.error()));
        auto view = game::load_larp_config(*program, larp_local_app_data(wired));
        if (!view) return launch_refusal(ErrorCode::Validation, view.error().text());
        return std::move(*view);
      });
  auto view = co_await std::move(pending);
  co_return view;
}

AsyncResult<game::LarpConfigView> RealBackend::larp_config_save(std::string install_id, game::Change change) {
  if (running_jobs.load() > 0) co_return launch_refusal(ErrorCode::Conflict, "Wait until the running operation finishes.");
  auto pending = run_library_work<game::LarpConfigView>(
      shared_from_this(), [id = std::move(install_id), change = std::move(change)](const WiredServices& wired)
                              -> std::expected<game::LarpConfigView, AppError> {
        auto install = load_launch_install(wired, id);
        if (!install) return std::unexpected(std::move(install.error()));
        if (auto idle = refuse_while_game_runs(wired, *install); !idle) return std::unexpected(std::move(idle.error()));
        auto program = vad_iror_program(*install);
        if (!program) return std::unexpected(std::move(program.error()));
        auto saved = game::save_larp_config(*program, larp_local_app_data(wired), change);
        if (!saved) return std::unexpected(larp_file_error(saved.error()));
        return std::move(*saved);
      });
  auto view = co_await std::move(pending);
  co_return view;
}

namespace {

// The folder `larp_folder_open` opens: the install's VAD-IROR folder of that name, checked and
// created by the game layer.
std::expected<std::string, AppError> larp_folder_open_blocking(const WiredServices& wired, const std::string& install_id,
                                                               const std::string& folder) {
  auto install = load_launch_install(wired, install_id);
  if (!install) return std::unexpected(std::move(install.error()));
  auto program = vad_iror_program(*install);
  if (!program) return std::unexpected(std::move(program.error()));
  auto resolved = game::resolve_larp_folder(*program, folder, larp_local_app_data(wired));
  if (!resolved) return launch_refusal(ErrorCode::Validation, resolved.error().text());
  return resolved->string();
}

// Writes the install's game folder into the launcher's "game-dir.txt" under the revision guard.
std::expected<game::LarpConfigView, AppError> larp_game_directory_sync_blocking(const WiredServices& wired,
                                                                               const std::string& install_id,
                                                                               const std::string& revision) {
  auto install = load_launch_install(wired, install_id);
  if (!install) return std::unexpected(std::move(install.error()));
  auto program = vad_iror_program(*install);
  if (!program) return std::unexpected(std::move(program.error()));
  if (auto idle = refuse_while_game_runs(wired, *install); !idle) return std::unexpected(std::move(idle.error()));
  auto view = game::sync_larp_game_directory(*program, install->root, revision, larp_local_app_data(wired));
  if (!view) return std::unexpected(larp_file_error(view.error()));
  return std::move(*view);
}

}  // namespace

AsyncResult<std::string> RealBackend::larp_folder_open(std::string install_id, std::string folder) {
  auto pending = run_library_work<std::string>(
      shared_from_this(), [id = std::move(install_id), name = std::move(folder)](const WiredServices& wired) {
        return larp_folder_open_blocking(wired, id, name);
      });
  auto path = co_await std::move(pending);
  co_return path;
}

AsyncResult<game::LarpConfigView> RealBackend::larp_game_directory_sync(std::string install_id, std::string revision) {
  if (running_jobs.load() > 0) co_return launch_refusal(ErrorCode::Conflict, "Wait until the running operation finishes.");
  auto pending = run_library_work<game::LarpConfigView>(
      shared_from_this(), [id = std::move(install_id), revision = std::move(revision)](const WiredServices& wired) {
        return larp_game_directory_sync_blocking(wired, id, revision);
      });
  auto view = co_await std::move(pending);
  co_return view;
}

}  // namespace qv::backend
