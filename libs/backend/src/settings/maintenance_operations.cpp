#include "qv/backend/real_backend/real_backend.hpp"

// The maintenance operations of the real backend: clearing the caches, copying the data folder
// for the next start (as a job), how the library opened at start, the reset of a library that
// could not be opened, and whether work is running.
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "qv/backend/backend_records.hpp"
#include "qv/backend/deploy/deploy_journal_folders.hpp"
#include "qv/backend/jobs/ui_event_hub.hpp"
#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/backend/settings/data_folder_checks.hpp"
#include "qv/backend/settings/data_folder_move.hpp"
#include "qv/backend/settings/folder_copy_progress.hpp"
#include "qv/backend/shared/app_error_conversions.hpp"
#include "qv/core/install/download_places.hpp"
#include "qv/core/install/download_queue.hpp"
#include "qv/core/library/folder_copy.hpp"
#include "qv/core/library/library_service.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/diagnostics/redaction.hpp"
#include "qv/net/downloads/download_queue.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/atomic_file.hpp"
#include "qv/platform/system/private_files.hpp"
#include "qv/platform/time.hpp"
#include "qv/platform/unicode.hpp"
#include "qv/shell_core/data_folder_check.hpp"
#include "qv/store/library_db.hpp"
#include "qv/store/recovery.hpp"
#include "qv/store/schema.hpp"

namespace qv::backend {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMaintenanceLog = "qv_app::backend::real::maintenance";
// The data-folder move reports its checkpoint and its end under the backend's own target.
constexpr std::string_view kDataMoveLog = "qv_app::backend::real";
constexpr std::string_view kCopyingAppData = "Copying the app data";

std::unexpected<AppError> maintenance_no_runtime() {
  return std::unexpected(AppError{ErrorCode::Internal, "The app's task runtime is not running.", std::nullopt});
}

bool download_in_progress(core_types::DownloadState state, bool paused_counts) {
  switch (state) {
    case core_types::DownloadState::Queued:
    case core_types::DownloadState::Downloading:
    case core_types::DownloadState::Verifying:
    case core_types::DownloadState::Installing: return true;
    case core_types::DownloadState::Paused: return paused_counts;
    default: return false;
  }
}

std::expected<std::uint64_t, AppError> caches_clear_blocking(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const WiredServices& services = wired->get();
  std::uint64_t freed = clear_folder(backend.config().data_dir / "studio" / "builds");

  std::vector<core::DownloadEntry> downloads;
  if (services.ports.downloads) downloads = services.ports.downloads->list();
  const bool idle = std::ranges::none_of(downloads, [](const core::DownloadEntry& d) { return download_in_progress(d.state, true); });
  // The cache command's own rule drops the finished downloads (and their stored rows) here,
  // idle queue or not; the backend's list of these steps leaves them out.
  if (services.downloads) services.downloads->clear_finished();
  if (idle) {
    auto installs = services.ports.repo->list_installs();
    if (!installs) return std::unexpected(AppError::from_core_error(std::move(installs.error())));
    for (const auto& install : *installs) {
      // A downloads folder another user could change (or swap for a link, through a folder above
      // it) is not deleted through: like a folder that cannot be removed, it is logged and frees
      // nothing.
      if (auto unsafe = core::unsafe_downloads_folder(install)) {
        platform::log_warn(kMaintenanceLog,
                           fmt::format("couldn't clear {}: {}", core::downloads_dir(install).string(), *unsafe));
        continue;
      }
      freed += clear_folder(core::downloads_dir(install));
    }
  }

  if (services.hub) services.hub->publish_downloads();
  return freed;
}

LibraryHealth library_health_blocking(const RealBackend& backend) {
  const LibraryFailure* failure = backend.library_failure();
  if (failure != nullptr && failure->has_recovery_record()) {
    const std::size_t journals =
        load_deploy_journal_folders(backend.config().data_dir, backend.staging_root_override()).size();
    return LibraryHealth{LibraryHealthRecovery{
        failure->reason, diagnostics::redact_home_folder(failure->cause),
        static_cast<std::uint32_t>(std::min<std::size_t>(journals, std::numeric_limits<std::uint32_t>::max()))}};
  }
  // A library that is not open and no recovery record: the wiring failed for a reason of its own.
  if (failure != nullptr) return LibraryHealth{LibraryHealthOk{}};
  const auto& restored = backend.services()->get().restored;
  if (!restored) return LibraryHealth{LibraryHealthOk{}};
  std::optional<std::string> backup_at;
  if (restored->backup_modified) {
    const auto at = std::chrono::time_point_cast<std::chrono::nanoseconds>(
        std::chrono::file_clock::to_sys(*restored->backup_modified));
    backup_at = platform::format_rfc3339_auto(at, platform::UtcSuffix::offset);
  }
  return LibraryHealth{LibraryHealthRestored{std::move(backup_at)}};
}

// --- The data-folder move.

// The live database and its side files are left to SQLite: a copy of the files taken byte by byte
// while the program writes to them can be a torn database, which the next start, from the copy,
// would meet as damaged.
bool live_database_file(const fs::path& relative) {
  const std::string name = relative.string();
  return name == "library.db" || name == "library.db-wal" || name == "library.db-shm" || name == "library.db-journal";
}

// The database through SQLite: a consistent copy even while the program writes.
std::expected<void, AppError> copy_library_db(store::LibraryDb& library, const fs::path& copy) {
  if (auto written = library.vacuum_into(copy); !written) {
    return std::unexpected(AppError{ErrorCode::Internal, fmt::format("Couldn't copy the library: {}", written.error().message()), std::nullopt});
  }
  return {};
}

// The file created or truncated and written in place, never through a link standing at its name.
std::error_code write_in_place(const fs::path& file, std::string_view text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, platform::kPrivateFileMode);
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code failed;
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = {errno, std::generic_category()};
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0 && !failed) failed = {errno, std::generic_category()};
  return failed;
}

// "config.json" of the data folder with "dataDir" set, its other members kept, written straight
// into the file (no temporary file).
std::expected<void, AppError> point_config_at(const fs::path& data_dir, const fs::path& target) {
  const fs::path config = data_dir / "config.json";
  json::JsonValue object{json::Object{}};
  if (auto text = platform::read_file(config)) {
    if (auto parsed = json::parse(*text); parsed && parsed->as_object() != nullptr) object = std::move(*parsed);
  }
  object.as_object()->insert_or_assign("dataDir", json::JsonValue(core_types::path_to_string_lossy(target)));
  std::string text;
  json::write_pretty(object, text);
  if (const auto ec = platform::create_private_folders(data_dir)) return std::unexpected(app_error_from_io(ec));
  if (const auto written = write_in_place(config, text)) return std::unexpected(app_error_from_io(written));
  return {};
}

// A failed copy takes the target folder with it, whatever it holds; a failure of that is ignored.
void remove_data_copy(const fs::path& target) {
  std::error_code ignored;
  fs::remove_all(target, ignored);
}

}  // namespace

void report_data_copy_progress(JobContext& ctx, std::uint64_t done, std::uint64_t total) {
  emit_job_progress_text(ctx, done, total, kCopyingAppData);
}

JobResult run_data_dir_move_blocking(const fs::path& target, const fs::path& data_dir, const RealBackendHandle& backend,
                                     const JobContextHandle& ctx) {
  // Without an open library (recovery mode) there is nothing to move: the job fails with the
  // library's failure and copies nothing. The job work's own account has such a move skip the
  // checkpoint and copy the folder as it is; the maintenance operations' rule is followed, which
  // serves the player: a library.db that failed to open may be damaged, held by another program or
  // half written, and a copy of it is what the next start would open from the new folder.
  auto wired = backend->services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const std::shared_ptr<store::LibraryDb> library = wired->get().library;
  if (library) {
    if (auto checkpoint = store::checkpoint_wal(*library); !checkpoint) {
      platform::log_warn(kDataMoveLog, fmt::format("library checkpoint before the move: {}", checkpoint.error().message()));
    }
  }
  // The folder may have changed since the operation looked at it: a failed copy takes the target
  // with everything in it, which would delete whatever was put there in between.
  if (auto checked = check_data_dir_move_target(data_dir, target); !checked) return std::unexpected(std::move(checked.error()));

  // The target is made and made the user's alone before anything is copied into it: on a disk
  // that keeps fixed modes (a chmod succeeds and changes nothing) it would stay open to others,
  // and so would every copy in it.
  std::vector<fs::path> prepared;  // the folders made for it, outermost first
  std::error_code ec;
  for (fs::path p = target; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
    prepared.insert(prepared.begin(), p);
    if (p == p.parent_path()) break;
  }
  const auto undo_prepared = [&prepared] {
    core::FolderCopy folders;
    folders.created = prepared;
    core::undo_folder_copy(folders);
  };
  if (!prepared.empty()) ec = platform::create_private_folders(target);
  if (ec) {
    undo_prepared();
    return std::unexpected(app_error_from_io(ec));
  }
  if (auto made = platform::make_private(target); !made && platform::open_to_others(target)) {
    std::string refusal = shell_core::data_folder_kept_open(target, shell_core::DataFolderUse::move_target);
    undo_prepared();
    return std::unexpected(AppError{ErrorCode::PermissionDenied, std::move(refusal), {}});
  }

  auto copied = copy_folder_with_progress(
      data_dir, target, [&ctx](std::uint64_t done, std::uint64_t total) { report_data_copy_progress(*ctx, done, total); },
      library ? FolderCopySkip(live_database_file) : FolderCopySkip());
  if (copied && library) {
    if (auto db = copy_library_db(*library, target / "library.db"); !db) copied = std::unexpected(std::move(db.error()));
  }
  if (!copied) {
    remove_data_copy(target);
    return std::unexpected(std::move(copied.error()));
  }

  // The next start is to use the copy by its real path (a link is refused there).
  const fs::path real_target = fs::canonical(target, ec);
  if (ec) {
    remove_data_copy(target);
    return std::unexpected(app_error_from_io(ec));
  }
  if (auto pointed = point_config_at(data_dir, real_target); !pointed) return pointed;

  platform::log_info(kDataMoveLog, "app data copied to the new folder; used from the next start");
  emit_job_progress(*ctx, 1, 1, "Restart Quorvel to use the new folder");
  return {};
}

std::string start_data_dir_move_job(const RealBackendHandle& backend, fs::path target, fs::path data_dir) {
  return spawn_blocking_job(backend, JobKind::migrate,
                            [target = std::move(target), data_dir = std::move(data_dir)](const RealBackendHandle& b,
                                                                                         const JobContextHandle& ctx) {
                              return run_data_dir_move_blocking(target, data_dir, b, ctx);
                            });
}

AsyncResult<std::uint64_t> RealBackend::caches_clear() {
  if (auto wired = services(); !wired) co_return std::unexpected(std::move(wired.error()));
  if (runtime() == nullptr) co_return maintenance_no_runtime();
  auto self = shared_from_this();
  auto step = run_blocking(*runtime(), [self] { return caches_clear_blocking(*self); });
  auto freed = co_await std::move(step);
  co_return freed;
}

Async<bool> RealBackend::has_running_work() {
  if (running_jobs.load() > 0) co_return true;
  auto wired = services();
  if (!wired || !wired->get().ports.downloads) co_return false;
  const auto downloads = wired->get().ports.downloads->list();
  co_return std::ranges::any_of(downloads, [](const core::DownloadEntry& d) { return download_in_progress(d.state, false); });
}

AsyncResult<JobStarted> RealBackend::data_dir_move(std::string path) {
  auto running = has_running_work();
  const bool busy = co_await std::move(running);
  if (busy) {
    co_return std::unexpected(AppError{ErrorCode::Conflict, "Wait for the running downloads, installs and deploys to finish.", std::nullopt});
  }
  if (runtime() == nullptr) co_return maintenance_no_runtime();
  // The path is trimmed here, as the operation's own steps give it, whoever calls: the command
  // hands over the folder its picker check resolved, and any other caller the text it was given.
  const fs::path target{std::string(platform::trim(path))};
  const fs::path data_dir = config().data_dir;
  auto check = run_blocking(*runtime(), [data_dir, target] { return check_data_dir_move_target(data_dir, target); });
  auto checked = co_await std::move(check);
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  co_return JobStarted{start_data_dir_move_job(shared_from_this(), target, data_dir)};
}

AsyncResult<LibraryHealth> RealBackend::library_health() {
  if (runtime() == nullptr) co_return library_health_blocking(*this);
  auto self = shared_from_this();
  auto step = run_blocking(*runtime(), [self] { return std::expected<LibraryHealth, AppError>(library_health_blocking(*self)); });
  auto health = co_await std::move(step);
  co_return health;
}

AsyncResult<void> RealBackend::library_reset() {
  if (auto allowed = check_reset_allowed(); !allowed) co_return std::unexpected(std::move(allowed.error()));
  const fs::path db_path = config().data_dir / "library.db";
  // The store's reset moves the database (and its side files) aside under a new name rather than
  // deleting it, by its own rule; the maintenance steps speak of deleting it.
  auto reset = [db_path]() -> std::expected<void, AppError> {
    auto moved = store::reset_library_database(db_path);
    if (!moved) return std::unexpected(app_error_from_io(moved.error()));
    return {};
  };
  if (runtime() == nullptr) co_return reset();
  auto step = run_blocking(*runtime(), reset);
  auto done = co_await std::move(step);
  co_return done;
}

}  // namespace qv::backend
