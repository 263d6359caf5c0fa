// The demo's maintenance: clearing caches forgets the finished downloads, reports a simulated
// amount of freed space and really deletes the studio's build folder in the demo data folder;
// moving the data folder checks the target as the real move does, then only simulates the copy.
#include <algorithm>

#include "qv/backend/backend_records.hpp"
#include "qv/backend/settings/data_folder_checks.hpp"
#include "qv/core_types/web/download_item.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_blocking.hpp"
#include "qv/demo/demo_file_operations.hpp"
#include "qv/demo/demo_jobs.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {

using backend::AsyncResult;
using backend::ErrorCode;

namespace {

constexpr std::uint64_t kCacheBaseBytes = 50'331'648;     // 48 MiB
constexpr std::uint64_t kCachePerDownload = 12'582'912;   // 12 MiB

bool download_finished(const DemoDownload& download) { return core_types::download_finished(download.state); }

}  // namespace

AsyncResult<std::uint64_t> DemoBackend::caches_clear() {
  std::uint64_t simulated = kCacheBaseBytes;
  {
    auto locked = lock_state();
    const auto removed = std::erase_if(locked->downloads, download_finished);
    simulated += kCachePerDownload * removed;
  }
  auto work = run_demo_file_work<std::uint64_t>(
      *this, [builds = demo_build_cache_folder(shared()->data_dir)]() -> std::expected<std::uint64_t, AppError> {
        return demo_clear_build_cache(builds);
      });
  auto freed = co_await std::move(work);
  if (!freed) co_return std::unexpected(std::move(freed.error()));
  emit_downloads_changed();
  co_return simulated + *freed;
}

AsyncResult<backend::JobStarted> DemoBackend::data_dir_move(std::string path) {
  {
    auto locked = lock_state();
    const bool busy = locked->running_jobs > 0 || !std::ranges::all_of(locked->downloads, download_finished);
    if (busy) {
      co_return std::unexpected(demo_error(ErrorCode::Conflict, "Wait for the running downloads, installs and deploys to finish."));
    }
  }
  std::string target(platform::trim(path));
  // The target's own checks only: the demo writes nothing there, so who else may write to it
  // does not matter.
  auto work = run_demo_file_work<void>(*this, [current = shared()->data_dir, target]() {
    return backend::check_data_dir_target(current, std::filesystem::path(target));
  });
  auto checked = co_await std::move(work);
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  std::string job = start_demo_job(*this, backend::JobKind::migrate, [target = std::move(target)](DemoJobRun run) mutable {
    return run_demo_data_dir_job(std::move(run), std::move(target));
  });
  co_return backend::JobStarted{std::move(job)};
}

}  // namespace qv::demo
