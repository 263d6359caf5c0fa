#include "qv/core_types/library/library_repo.hpp"

#include <utility>
#include <vector>

namespace qv::core_types {

CoreResult<std::shared_ptr<const StoredVersion>> LibraryRepo::shared_version(const std::string& install_id,
                                                                             const std::string& version_id) {
  auto version = get_version(install_id, version_id);
  if (!version) return std::unexpected(version.error());
  if (!*version) return std::shared_ptr<const StoredVersion>();
  return std::make_shared<const StoredVersion>(std::move(**version));
}

CoreResult<std::shared_ptr<const std::vector<StoredVersionFile>>> LibraryRepo::shared_version_files(
    const std::string& install_id, const std::string& version_id) {
  auto files = list_version_files(install_id, version_id);
  if (!files) return std::unexpected(files.error());
  return std::make_shared<const std::vector<StoredVersionFile>>(std::move(*files));
}

CoreResult<LibraryRepo::SharedVersions> LibraryRepo::shared_install_versions(const std::string& install_id) {
  auto versions = list_install_versions(install_id);
  if (!versions) return std::unexpected(versions.error());
  std::vector<std::shared_ptr<const StoredVersion>> shared;
  shared.reserve(versions->size());
  for (auto& version : *versions) shared.push_back(std::make_shared<const StoredVersion>(std::move(version)));
  return std::make_shared<const std::vector<std::shared_ptr<const StoredVersion>>>(std::move(shared));
}

CoreResult<void> LibraryRepo::save_given_profile(StoredProfile&& profile) {
  return save_profile(static_cast<const StoredProfile&>(profile));
}

}  // namespace qv::core_types
