#include "qv/core_types/library_repo.hpp"

#include <utility>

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

}  // namespace qv::core_types
