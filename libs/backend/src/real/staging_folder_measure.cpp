#include <exception>
#include <mutex>

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "qv/backend/real_backend.hpp"
#include "qv/backend/staging_folder_check.hpp"
#include "qv/platform/async_signal.hpp"

namespace qv::backend {

namespace {

struct PendingMeasure {
  std::mutex mutex;
  std::optional<std::expected<StagingCheck, AppError>> result;
  std::shared_ptr<platform::AsyncSignal> done = platform::AsyncSignal::create();
};

}  // namespace

std::expected<StagingCheck, AppError> check_staging_folder_blocking(const RealBackend& backend,
                                                                    const std::string& install_id,
                                                                    const std::filesystem::path& target) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  return check_staging_folder(wired->get().ports, install_id, target);
}

asio::awaitable<std::expected<StagingCheck, AppError>> measure_staging_folder(std::shared_ptr<RealBackend> backend,
                                                                             platform::Runtime& runtime,
                                                                             std::string install_id,
                                                                             std::filesystem::path target) {
  auto pending = std::make_shared<PendingMeasure>();
  asio::post(runtime.blocking_executor(), [pending, backend, install_id, target] {
    std::expected<StagingCheck, AppError> result = std::unexpected(AppError{});
    try {
      result = check_staging_folder_blocking(*backend, install_id, target);
    } catch (const std::exception& e) {
      result = std::unexpected(AppError{ErrorCode::Internal, e.what(), {}});
    }
    {
      std::lock_guard lock(pending->mutex);
      pending->result = std::move(result);
    }
    pending->done->fire();
  });
  std::error_code ec;
  co_await pending->done->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  std::lock_guard lock(pending->mutex);
  if (!pending->result) {
    co_return std::unexpected(AppError{ErrorCode::Internal, "the staging folder check ended without a result", {}});
  }
  co_return std::move(*pending->result);
}

}  // namespace qv::backend
