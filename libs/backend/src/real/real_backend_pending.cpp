#include "qv/backend/real_backend.hpp"

// The operations whose bodies belong to the command layers above the wiring. Until each is built
// it answers from the library-open guard: in recovery mode INTERNAL with the cause, otherwise
// INTERNAL "This part of the app is not available yet.".
#include "qv/backend/backend_records.hpp"
#include "qv/backend/library_records/library_mod_detail.hpp"
#include "qv/core/game_installs.hpp"

namespace qv::backend {

namespace {

std::unexpected<AppError> not_built_yet(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  return std::unexpected(AppError{ErrorCode::Internal, "This part of the app is not available yet.", std::nullopt});
}

}  // namespace

AsyncResult<std::vector<ArchiveTreeNode>> RealBackend::studio_folder_scan(std::string) { co_return not_built_yet(*this); }
AsyncResult<std::vector<PackageIssue>> RealBackend::studio_validate(std::string, std::vector<archive::RootMapping>, json::Value) { co_return not_built_yet(*this); }
AsyncResult<BuiltPackage> RealBackend::studio_build_package(std::string, std::vector<archive::RootMapping>, json::Value) { co_return not_built_yet(*this); }

}  // namespace qv::backend
