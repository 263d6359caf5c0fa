#include "qv/backend/real_backend/real_backend.hpp"

// The studio's package tools for a signed-in creator: the listing of the picked folder, the check
// of a package plan and the build of the package into "<data folder>/studio/builds". Each
// operation checks the sign-in, then does all its file work in one step on the blocking pool; the
// folder text arrives already checked by the command and is read anew on every call.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "qv/backend/real_backend/backend_step.hpp"
#include "qv/backend/studio/studio_folder.hpp"
#include "qv/backend/studio/studio_package_build.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

AsyncResult<std::vector<FolderEntry>> RealBackend::studio_folder_scan(std::string folder) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto scanning = run_backend_step(shared_from_this(), [folder = std::filesystem::path(std::string(platform::trim(folder)))](
                                                           const RealBackend&) { return scan_package_folder(folder); });
  auto listing = co_await std::move(scanning);
  co_return listing;
}

AsyncResult<std::vector<PackageIssue>> RealBackend::studio_validate(std::string folder, std::vector<archive::RootMapping> mapping,
                                                                   json::JsonValue manifest) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto checking = run_backend_step(
      shared_from_this(), [folder = std::string(platform::trim(folder)), mapping = std::move(mapping), manifest = std::move(manifest)](
                              const RealBackend&) { return check_studio_package(folder, mapping, manifest); });
  auto issues = co_await std::move(checking);
  co_return issues;
}

AsyncResult<PackageBuild> RealBackend::studio_build_package(std::string folder, std::vector<archive::RootMapping> mapping,
                                                            json::JsonValue manifest) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto building = run_backend_step(shared_from_this(), [folder = std::move(folder), mapping = std::move(mapping),
                                                        manifest = std::move(manifest)](const RealBackend& self) {
    return build_studio_package(folder, mapping, manifest, studio_build_folder(self.config().data_dir));
  });
  auto built = co_await std::move(building);
  co_return built;
}

}  // namespace qv::backend
