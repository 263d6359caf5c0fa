#include "qv/backend/real_backend/real_backend.hpp"

// The download queue operations of the real backend: the list, and pausing, resuming and
// cancelling one download. A download that some task still waits for resumes in place; one that
// nobody waits for any more is installed again by a new install job (a failed one leaves the list
// first). The queue checks each state again under its own lock.
#include <utility>

#include "qv/backend/install/install_jobs.hpp"
#include "qv/backend/real_backend/backend_step.hpp"
#include "qv/backend/shared/reshape.hpp"
#include "qv/core_types/web/download_item.hpp"
#include "qv/net/downloads/download_queue.hpp"

namespace qv::backend {

namespace {

// The download manager the start wires over the open library; the library's error in recovery mode.
std::expected<std::shared_ptr<net::DownloadQueue>, AppError> download_manager(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  return wired->get().downloads;
}

std::expected<void, AppError> queue_answer(core_types::CoreResult<void> result) {
  if (!result) return std::unexpected(AppError::from_core_error(std::move(result.error())));
  return {};
}

std::expected<void, AppError> pause_download_blocking(const RealBackend& backend, const std::string& id) {
  auto queue = download_manager(backend);
  if (!queue) return std::unexpected(std::move(queue.error()));
  return queue_answer((*queue)->pause(id));
}

std::expected<void, AppError> cancel_download_blocking(const RealBackend& backend, const std::string& id) {
  auto queue = download_manager(backend);
  if (!queue) return std::unexpected(std::move(queue.error()));
  return queue_answer((*queue)->cancel(id));
}

std::expected<void, AppError> resume_download_blocking(const RealBackend& backend, const std::string& id) {
  auto queue = download_manager(backend);
  if (!queue) return std::unexpected(std::move(queue.error()));
  return queue_answer((*queue)->resume(id));
}

// One control of the download on the blocking pool, with its own copy of the id.
asio::awaitable<std::expected<void, AppError>> download_control(
    std::shared_ptr<RealBackend> self, std::string id,
    std::expected<void, AppError> (*step)(const RealBackend&, const std::string&)) {
  auto pending = run_backend_step(std::move(self), [id = std::move(id), step](const RealBackend& backend) {
    return step(backend, id);
  });
  auto done = co_await std::move(pending);
  co_return done;
}

}  // namespace

AsyncResult<std::vector<core_types::DownloadItem>> RealBackend::downloads_list() {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto queue = download_manager(*this);
  if (!queue) co_return std::unexpected(std::move(queue.error()));
  std::vector<core_types::DownloadView> views;
  for (const auto& entry : (*queue)->list()) views.push_back(core_types::download_item_view(entry));
  // The whole list is one reshape: one view that does not read fails the answer.
  auto items = core_types::download_items_from_views(views);
  if (!items) co_return std::unexpected(unexpected_data_shape(items.error()));
  co_return std::move(*items);
}

AsyncResult<void> RealBackend::download_pause(std::string id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto paused = download_control(shared_from_this(), std::move(id), pause_download_blocking);
  co_return co_await std::move(paused);
}

AsyncResult<void> RealBackend::download_cancel(std::string id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto cancelled = download_control(shared_from_this(), std::move(id), cancel_download_blocking);
  co_return co_await std::move(cancelled);
}

AsyncResult<void> RealBackend::download_resume(std::string id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto queue = download_manager(*this);
  if (!queue) co_return std::unexpected(std::move(queue.error()));
  auto entry = (*queue)->get(id);
  if (!entry) {
    co_return std::unexpected(AppError{ErrorCode::NotFound, "This download is no longer in the list.", std::nullopt});
  }
  const bool waited_for = (*queue)->can_resume(id);
  const core_types::DownloadState state = entry->state;
  const bool reinstall = state == core_types::DownloadState::Queued || state == core_types::DownloadState::Paused ||
                         state == core_types::DownloadState::Failed;
  if (!waited_for && reinstall) {
    if (state == core_types::DownloadState::Failed) {
      // The queue refuses while the download's transfer still runs.
      auto removed = (*queue)->remove(id);
      if (!removed) co_return std::unexpected(AppError::from_core_error(std::move(removed.error())));
    }
    // Nobody waits for this download any more: a new install job fetches and installs it.
    (void)start_download_install_job(shared_from_this(), entry->mod_ref, entry->version);
    co_return std::expected<void, AppError>{};
  }
  auto resumed = download_control(shared_from_this(), std::move(id), resume_download_blocking);
  co_return co_await std::move(resumed);
}

}  // namespace qv::backend
