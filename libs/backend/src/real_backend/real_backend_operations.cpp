#include "qv/backend/real_backend/real_backend.hpp"

// The operations built directly over the wired services: the start of the background work, the
// staging folder check.
#include <fmt/format.h>

#include "qv/backend/backend_records.hpp"
#include "qv/backend/library/staging_folder_check.hpp"
#include "qv/backend/shared/app_error_conversions.hpp"
#include "qv/backend/tasks/background_start.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

std::unexpected<AppError> no_runtime() {
  return std::unexpected(AppError{ErrorCode::Internal, "The app's task runtime is not running.", std::nullopt});
}

}  // namespace

bool RealBackend::is_demo() const { return false; }

FeatureFlags RealBackend::feature_flags() const { return real_feature_flags(); }

void RealBackend::add_background_task(std::function<void(const std::shared_ptr<RealBackend>&)> task) {
  std::lock_guard lock(auth_tasks_mutex_);
  background_tasks_.push_back(std::move(task));
}

Async<void> RealBackend::start_background() {
  // The shell calls it once per process; each call starts the work anew. In recovery mode nothing
  // starts.
  if (runtime_ == nullptr) co_return;
  std::vector<BackgroundTaskStart> tasks;
  {
    std::lock_guard lock(auth_tasks_mutex_);
    tasks.assign(background_tasks_.begin(), background_tasks_.end());
  }
  backend::start_background(shared_from_this(), *runtime_, tasks);
  co_return;
}

AsyncResult<StagingCheck> RealBackend::games_staging_check(std::string id, std::string path) {
  if (runtime_ == nullptr) co_return no_runtime();
  auto self = shared_from_this();
  std::filesystem::path target(path);
  auto answer = co_await measure_staging_folder(self, *runtime_, std::move(id), std::move(target));
  co_return answer;
}

}  // namespace qv::backend
