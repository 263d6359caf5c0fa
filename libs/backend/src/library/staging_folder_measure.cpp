#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/library/staging_folder_check.hpp"

namespace qv::backend {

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
  auto pending = run_blocking(runtime, [backend, install_id, target] {
    return check_staging_folder_blocking(*backend, install_id, target);
  }, "the staging folder check");
  auto result = co_await std::move(pending);
  co_return result;
}

}  // namespace qv::backend
