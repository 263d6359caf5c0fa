#pragma once
// The check of a folder picked as an install's new library folder, and the measure of what moving
// the library there involves. Reads the disk and the library: run it on the blocking pool.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "qv/backend/library/staging_check.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/core/core_ports.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::backend {

// The install's folder choice (empty, nested with its library or game folder or another install's,
// game running), the volumes and free space, whether mods are deployed, the target as a destination
// (absolute, and empty when it exists) and the size of the current library folder. Writes nothing.
std::expected<StagingCheck, AppError> check_staging_folder(const core::CorePorts& ports, const std::string& install_id,
                                                           const std::filesystem::path& target);

class RealBackend;

// The check for the open library; in recovery mode INTERNAL with the cause.
std::expected<StagingCheck, AppError> check_staging_folder_blocking(const RealBackend& backend,
                                                                    const std::string& install_id,
                                                                    const std::filesystem::path& target);

// The check on the runtime's blocking pool, awaited without a time limit; work that ends without
// a result is INTERNAL with the runtime's text.
asio::awaitable<std::expected<StagingCheck, AppError>> measure_staging_folder(std::shared_ptr<RealBackend> backend,
                                                                             platform::Runtime& runtime,
                                                                             std::string install_id,
                                                                             std::filesystem::path target);

}  // namespace qv::backend
