#include "qv/backend/real_backend.hpp"

// The operations built directly over the wired services: the start of the background work, the
// staging folder check, and the download list and its controls.
#include <fmt/format.h>

#include "qv/backend/app_error_conversions.hpp"
#include "qv/backend/background_start.hpp"
#include "qv/backend/backend_records.hpp"
#include "qv/backend/staging_folder_check.hpp"
#include "qv/core/download_item.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/runtime.hpp"

namespace qv::backend {

namespace {

std::unexpected<AppError> no_runtime() {
  return std::unexpected(AppError{ErrorCode::Internal, "The app's task runtime is not running.", std::nullopt});
}

std::expected<std::shared_ptr<core::DownloadQueue>, AppError> download_queue(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  auto downloads = wired->get().ports.downloads;
  if (!downloads) return std::unexpected(AppError{ErrorCode::Internal, "The download manager is not running.", std::nullopt});
  return downloads;
}

std::expected<void, AppError> forward(core::CoreResult<void> result) {
  if (!result) return std::unexpected(AppError::from_core_error(std::move(result.error())));
  return {};
}

}  // namespace

bool RealBackend::is_demo() const { return false; }

FeatureFlags RealBackend::feature_flags() const { return real_feature_flags(); }

void RealBackend::add_background_task(std::function<void(const std::shared_ptr<RealBackend>&)> task) {
  std::lock_guard lock(auth_tasks_mutex_);
  background_tasks_.push_back(std::move(task));
}

Async<void> RealBackend::start_background() {
  // Once per process; in recovery mode nothing starts.
  if (runtime_ == nullptr) co_return;
  std::call_once(background_once_, [this] {
    std::vector<BackgroundTaskStart> tasks;
    {
      std::lock_guard lock(auth_tasks_mutex_);
      tasks.assign(background_tasks_.begin(), background_tasks_.end());
    }
    backend::start_background(shared_from_this(), *runtime_, tasks);
  });
  co_return;
}

AsyncResult<StagingCheck> RealBackend::games_staging_check(std::string id, std::string path) {
  if (runtime_ == nullptr) co_return no_runtime();
  auto self = shared_from_this();
  std::filesystem::path target(path);
  auto answer = co_await measure_staging_folder(self, *runtime_, std::move(id), std::move(target));
  co_return answer;
}

AsyncResult<std::vector<core::DownloadItem>> RealBackend::downloads_list() {
  auto queue = download_queue(*this);
  if (!queue) co_return std::unexpected(std::move(queue.error()));
  std::vector<core::DownloadItem> items;
  for (const auto& entry : (*queue)->list()) items.push_back(core::download_item_view(entry));
  co_return items;
}

AsyncResult<void> RealBackend::download_pause(std::string id) {
  auto queue = download_queue(*this);
  if (!queue) co_return std::unexpected(std::move(queue.error()));
  co_return forward((*queue)->pause(id));
}

AsyncResult<void> RealBackend::download_resume(std::string id) {
  auto queue = download_queue(*this);
  if (!queue) co_return std::unexpected(std::move(queue.error()));
  co_return forward((*queue)->resume(id));
}

AsyncResult<void> RealBackend::download_cancel(std::string id) {
  auto queue = download_queue(*this);
  if (!queue) co_return std::unexpected(std::move(queue.error()));
  co_return forward((*queue)->cancel(id));
}

}  // namespace qv::backend
