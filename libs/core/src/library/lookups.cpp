#include "qv/core/library/lookups.hpp"

#include <algorithm>

namespace qv::core {

namespace {

template <class Record>
const Record& active_or_first(const std::vector<Record>& records) {
  auto it = std::find_if(records.begin(), records.end(), [](const Record& r) { return r.is_active; });
  return it != records.end() ? *it : records.front();
}

}  // namespace

CoreResult<StoredInstall> current_game_install(LibraryRepo& repo) {
  auto installs = repo.list_installs();
  if (!installs) return std::unexpected(installs.error());
  if (installs->empty()) return std::unexpected(CoreError::game_not_found("no game install was added yet"));
  return active_or_first(*installs);
}

CoreResult<StoredProfile> active_profile_of_install(LibraryRepo& repo, const std::string& install_id) {
  auto profiles = repo.list_profiles(install_id);
  if (!profiles) return std::unexpected(profiles.error());
  if (profiles->empty()) return std::unexpected(CoreError::not_found("Active profile of install", install_id));
  return active_or_first(*profiles);
}

CoreResult<StoredProfile> resolve_profile_for_install(LibraryRepo& repo, const std::string& install_id,
                                                      const std::optional<std::string>& profile_id) {
  if (!profile_id) return active_profile_of_install(repo, install_id);
  auto profile = get_profile(repo, *profile_id);
  if (!profile) return profile;
  if (profile->install_id != install_id) return std::unexpected(CoreError::not_found("Profile", *profile_id));
  return profile;
}

CoreResult<StoredInstall> get_game_install(LibraryRepo& repo, const std::string& install_id) {
  auto install = repo.get_install(install_id);
  if (!install) return std::unexpected(install.error());
  if (!*install) return std::unexpected(CoreError::not_found("Game install", install_id));
  return std::move(**install);
}

CoreResult<StoredProfile> get_profile(LibraryRepo& repo, const std::string& profile_id) {
  auto profile = repo.get_profile(profile_id);
  if (!profile) return std::unexpected(profile.error());
  if (!*profile) return std::unexpected(CoreError::not_found("Profile", profile_id));
  return std::move(**profile);
}

}  // namespace qv::core
