#include "qv/backend/games/game_install_steps.hpp"

// The game-install operations of the real backend: list, detect, add, make active, remove, the
// deploy method and the move of an install's library folder. Library work runs as one step on
// the blocking pool; the move runs as a "migrate" job.
#include <fmt/format.h>

#include <system_error>

#include "qv/backend/backend_records.hpp"
#include "qv/backend/deploy/deploy_journal_folders.hpp"
#include "qv/backend/library/library_folder_move.hpp"
#include "qv/backend/library/staging_folder_check.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace fs = std::filesystem;

namespace {

template <class T>
std::expected<T, AppError> game_install_mapped(core_types::CoreResult<T> result) {
  if (!result) return std::unexpected(AppError::from_core_error(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

std::unexpected<AppError> game_install_refusal(ErrorCode code, std::string_view message) {
  return std::unexpected(AppError{code, std::string(message), std::nullopt});
}

std::unexpected<AppError> no_task_runtime() {
  return game_install_refusal(ErrorCode::Internal, "The app's task runtime is not running.");
}

// Runs one step on the blocking pool and resumes the caller with its answer.
template <class Step>
auto run_game_install_step(RealBackend& backend, std::string what, Step step)
    -> asio::awaitable<std::invoke_result_t<Step&>> {
  using Result = std::invoke_result_t<Step&>;
  platform::Runtime* runtime = backend.runtime();
  if (runtime == nullptr) {
    co_return Result(no_task_runtime());
  }
  auto pending = run_blocking(*runtime, std::move(step), std::move(what));
  auto result = co_await std::move(pending);
  co_return result;
}

// One running-work slot of a move that is being prepared: taken only while no job runs, so that
// two moves asked for at the same moment cannot both pass the busy test; given back unless the job
// took over.
class StagingMoveReservation {
 public:
  explicit StagingMoveReservation(RealBackend& backend) : backend_(backend) {
    std::uint32_t idle = 0;
    held_ = backend_.running_jobs.compare_exchange_strong(idle, 1);
  }
  StagingMoveReservation(const StagingMoveReservation&) = delete;
  StagingMoveReservation& operator=(const StagingMoveReservation&) = delete;
  ~StagingMoveReservation() {
    if (held_) backend_.running_jobs.fetch_sub(1);
  }
  bool held() const { return held_; }

 private:
  RealBackend& backend_;
  bool held_ = false;
};

}  // namespace

// --- The steps.

std::expected<std::vector<GameInstall>, AppError> games_list_blocking(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const core::CorePorts& ports = wired->get().ports;
  auto installs = game_install_mapped(ports.repo->list_installs());
  if (!installs) return std::unexpected(std::move(installs.error()));
  std::vector<core::GameInstallView> views;
  views.reserve(installs->size());
  for (const auto& install : *installs) views.push_back(core::describe_game_install(ports, install));
  // The whole list is one reshape: one install that does not read fails the answer.
  return reshape_game_installs(views);
}

std::expected<std::vector<DetectedInstall>, AppError> games_detect_blocking(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  auto found = game_install_mapped(core::detect_game_installs(wired->get().ports));
  if (!found) return std::unexpected(std::move(found.error()));
  // As with the list, the rows are one reshape: one row that does not read fails the answer.
  return reshape_detected_installs(*found);
}

std::expected<void, AppError> require_existing_folder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(fs::status(folder, ec))) return {};
  return game_install_refusal(ErrorCode::GameNotFound, fmt::format("Folder not found: {}", core_types::path_to_string_lossy(folder)));
}

std::expected<GameInstall, AppError> games_add_blocking(const RealBackend& backend, const fs::path& folder,
                                                        const fs::path& data_dir) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const core::CorePorts& ports = wired->get().ports;
  auto added = game_install_mapped(core::add_game_install(ports, folder));
  if (!added) return std::unexpected(std::move(added.error()));
  // Each install keeps its mods in a folder of its own, named after it, inside the library root.
  if (added->staging_root.filename() != added->id) {
    core_types::StoredInstall own = *added;
    own.staging_root /= own.id;
    if (auto saved = game_install_mapped(ports.repo->save_install(own)); !saved) return std::unexpected(std::move(saved.error()));
    added = std::move(own);
  }
  auto installs = ports.repo->list_installs();
  remember_deploy_journal_folders(data_dir, installs ? *installs : std::vector<core_types::StoredInstall>{});
  return reshape_game_install(core::describe_game_install(ports, *added));
}

std::expected<GameInstall, AppError> set_active_game_install_blocking(const RealBackend& backend,
                                                                      const std::string& install_id) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const core::CorePorts& ports = wired->get().ports;
  auto active = game_install_mapped(core::set_active_game_install(ports, install_id));
  if (!active) return std::unexpected(std::move(active.error()));
  return reshape_game_install(core::describe_game_install(ports, *active));
}

std::expected<void, AppError> games_remove_blocking(const RealBackend& backend, const std::string& install_id) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  return game_install_mapped(core::remove_game_install(wired->get().ports, install_id));
}

std::expected<GameInstall, AppError> set_deploy_method_blocking(const RealBackend& backend, const std::string& install_id,
                                                                core_types::DeployPreference method) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const core::CorePorts& ports = wired->get().ports;
  std::optional<core_types::StoredInstall> saved;
  auto done = ports.repo->transaction([&](core_types::LibraryRepo& tx) -> core_types::CoreResult<void> {
    auto install = core::get_game_install(tx, install_id);
    if (!install) return std::unexpected(std::move(install.error()));
    install->method_preference = method;
    if (auto r = tx.save_install(*install); !r) return r;
    saved = std::move(*install);
    return {};
  });
  if (!done) return std::unexpected(AppError::from_core_error(std::move(done.error())));
  return reshape_game_install(core::describe_game_install(ports, *saved));
}

std::string not_enough_space_text(std::uint64_t size_bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  const std::uint64_t needed = size_bytes / kMiB + (size_bytes % kMiB != 0 ? 1 : 0);
  return fmt::format("Not enough free space there: the library needs {} MB.", needed);
}

std::expected<void, AppError> check_staging_move_allowed(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  if (const auto& downloads = wired->get().ports.downloads) {
    for (const auto& entry : downloads->list()) {
      if (core_types::download_unfinished(entry.state) || entry.state == core_types::DownloadState::Installing) {
        return game_install_refusal(ErrorCode::Conflict, kMoveWithUnfinishedDownloads);
      }
    }
  }
  return {};
}

std::expected<void, AppError> check_staging_move_room_blocking(const RealBackend& backend, const std::string& install_id,
                                                               const fs::path& target, const StagingCheck& check) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const core::CorePorts& ports = wired->get().ports;
  // No room is tested on the game's volume (`sameVolume`), nor for a rename: a move on the volume
  // that holds the library now needs no room, and with the library already moved off the game's
  // volume a move on its own full drive would be refused for room it does not need.
  auto install = game_install_mapped(core::get_game_install(*ports.repo, install_id));
  if (!install) return std::unexpected(std::move(install.error()));
  const bool renamed = core::same_volume(*ports.volumes, install->staging_root, target) == core::SameVolume::Yes;
  if (!check.same_volume.value_or(false) && !renamed && check.free_bytes && *check.free_bytes < check.size_bytes) {
    return game_install_refusal(ErrorCode::Conflict, not_enough_space_text(check.size_bytes));
  }
  return {};
}

// --- The operations.

AsyncResult<std::vector<GameInstall>> RealBackend::games_list() {
  auto self = shared_from_this();
  auto step = run_game_install_step(*this, "listing the game installs", [self] { return games_list_blocking(*self); });
  auto listed = co_await std::move(step);
  co_return listed;
}

AsyncResult<std::vector<DetectedInstall>> RealBackend::games_detect() {
  auto self = shared_from_this();
  auto step = run_game_install_step(*this, "detecting game installs", [self] { return games_detect_blocking(*self); });
  auto found = co_await std::move(step);
  co_return found;
}

AsyncResult<GameInstall> RealBackend::games_add(std::string path) {
  const fs::path folder(std::string(platform::trim(path)));
  if (auto exists = require_existing_folder(folder); !exists) co_return std::unexpected(std::move(exists.error()));
  auto self = shared_from_this();
  auto step = run_game_install_step(*this, "adding the game install", [self, folder, data_dir = config().data_dir] {
    return games_add_blocking(*self, folder, data_dir);
  });
  auto added = co_await std::move(step);
  co_return added;
}

AsyncResult<GameInstall> RealBackend::games_set_active(std::string id) {
  auto self = shared_from_this();
  auto step = run_game_install_step(*this, "choosing the active game install", [self, id = std::move(id)] {
    return set_active_game_install_blocking(*self, id);
  });
  auto active = co_await std::move(step);
  co_return active;
}

AsyncResult<void> RealBackend::games_remove(std::string id) {
  if (running_jobs.load() > 0) co_return game_install_refusal(ErrorCode::Conflict, kRemoveWhileJobsRun);
  auto self = shared_from_this();
  auto step = run_game_install_step(*this, "removing the game install", [self, id = std::move(id)] {
    return games_remove_blocking(*self, id);
  });
  auto removed = co_await std::move(step);
  co_return removed;
}

AsyncResult<GameInstall> RealBackend::games_set_deploy_method(std::string id, DeployMethodPreference preference) {
  const core_types::DeployPreference method = core_deploy_preference(preference);
  auto self = shared_from_this();
  auto step = run_game_install_step(*this, "storing the deploy method", [self, id = std::move(id), method] {
    return set_deploy_method_blocking(*self, id, method);
  });
  auto stored = co_await std::move(step);
  // Only a stored and answered change schedules the automatic deploy.
  if (stored) schedule_auto_deploy();
  co_return stored;
}

AsyncResult<JobStarted> RealBackend::games_staging_move(std::string id, std::string path) {
  auto busy = has_running_work();
  if (co_await std::move(busy)) co_return game_install_refusal(ErrorCode::Conflict, kMoveWhileWorkRuns);
  // The slot is held from here until the job counts itself, so a job or a second move that
  // started since the busy test is refused here.
  auto reservation = std::make_shared<StagingMoveReservation>(*this);
  if (!reservation->held()) co_return game_install_refusal(ErrorCode::Conflict, kMoveWhileWorkRuns);
  if (auto allowed = check_staging_move_allowed(*this); !allowed) co_return std::unexpected(std::move(allowed.error()));
  if (runtime_ == nullptr) co_return no_task_runtime();
  auto self = shared_from_this();
  fs::path target(path);
  auto measuring = measure_staging_folder(self, *runtime_, id, target);
  auto checked = co_await std::move(measuring);
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  auto step = run_game_install_step(*this, "checking the room for the library", [self, id, target, check = *checked] {
    return check_staging_move_room_blocking(*self, id, target, check);
  });
  auto room = co_await std::move(step);
  if (!room) co_return std::unexpected(std::move(room.error()));
  JobStarted started{start_library_move_job(self, std::move(id), std::move(target))};
  co_return started;
}

}  // namespace qv::backend
