#include "qv/core_types/library/library_repo.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qv/platform/json/write.hpp"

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

void LibraryRepo::read_versions_ahead(const std::string&, const std::vector<std::string>&, bool) {}

CoreResult<LibraryRepo::SharedVersions> LibraryRepo::shared_install_versions(const std::string& install_id) {
  auto versions = list_install_versions(install_id);
  if (!versions) return std::unexpected(versions.error());
  std::vector<std::shared_ptr<const StoredVersion>> shared;
  shared.reserve(versions->size());
  for (auto& version : *versions) shared.push_back(std::make_shared<const StoredVersion>(std::move(version)));
  return std::make_shared<const std::vector<std::shared_ptr<const StoredVersion>>>(std::move(shared));
}

CoreResult<LibraryRepo::ModsWithVersions> LibraryRepo::mods_with_shared_versions(const std::string& install_id) {
  auto mods = list_mods(install_id);
  if (!mods) return std::unexpected(mods.error());
  auto versions = shared_install_versions(install_id);
  if (!versions) return std::unexpected(versions.error());
  return ModsWithVersions{std::move(*mods), std::move(*versions)};
}

CoreResult<void> LibraryRepo::save_given_profile(StoredProfile&& profile) {
  return save_profile(static_cast<const StoredProfile&>(profile));
}

CoreResult<LibraryRepo::SharedProfiles> LibraryRepo::shared_profiles(const std::string& install_id) {
  auto profiles = list_profiles(install_id);
  if (!profiles) return std::unexpected(profiles.error());
  return std::make_shared<const std::vector<StoredProfile>>(std::move(*profiles));
}

void LibraryRepo::ProfileEntryEdits::apply_to(StoredProfile& profile) const {
  for (const auto& [index, entry] : replaced) {
    if (index < profile.entries.size()) profile.entries[index] = entry;
  }
  profile.entries.insert(profile.entries.end(), appended.begin(), appended.end());
}

CoreResult<void> LibraryRepo::save_profile_edits(const std::string& install_id, const std::string& profile_id,
                                                 const ProfileEntryEdits& edits, platform::TimePoint updated_at) {
  auto profiles = list_profiles(install_id);
  if (!profiles) return std::unexpected(profiles.error());
  for (auto& profile : *profiles) {
    if (profile.id != profile_id) continue;
    // A place past the profile's end names no entry: refused, rather than saving without it.
    for (const auto& edit : edits.replaced) {
      if (edit.first >= profile.entries.size()) {
        return std::unexpected(CoreError::internal("an edit names no entry of the profile"));
      }
    }
    edits.apply_to(profile);
    profile.updated_at = updated_at;
    return save_given_profile(std::move(profile));
  }
  return std::unexpected(CoreError::not_found("profile", profile_id));
}

CoreResult<std::optional<std::string>> LibraryRepo::get_setting_text(const std::string& key) {
  auto value = get_setting(key);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<std::string>{};
  std::string text;
  json::write_compact(**value, text);
  return std::optional<std::string>(std::move(text));
}

}  // namespace qv::core_types
