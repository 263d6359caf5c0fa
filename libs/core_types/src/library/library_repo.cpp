#include "qv/core_types/library/library_repo.hpp"

#include <utility>
#include <vector>

namespace qv::core_types {

CoreResult<std::vector<LibraryRepo::SharedVersionRecord>> LibraryRepo::shared_versions(
    const std::string& install_id, const std::vector<std::string>& version_ids, bool with_files) {
  std::vector<SharedVersionRecord> out;
  out.reserve(version_ids.size());
  for (const auto& id : version_ids) {
    auto version = get_version(install_id, id);
    if (!version) return std::unexpected(version.error());
    SharedVersionRecord record;
    if (*version) {
      record.version = std::make_shared<const StoredVersion>(std::move(**version));
      if (with_files) {
        auto files = list_version_files(install_id, id);
        if (!files) return std::unexpected(files.error());
        record.files = std::make_shared<const std::vector<StoredVersionFile>>(std::move(*files));
      }
    }
    out.push_back(std::move(record));
  }
  return out;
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
