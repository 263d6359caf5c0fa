#include "qv/core_types/library/installed_versions.hpp"

#include <algorithm>
#include <utility>

namespace qv::core_types {

const ProfileEntry* profile_entry_for(const StoredProfile& profile, const manifest::RefParts& mod_ref) {
  auto it = std::find_if(profile.entries.begin(), profile.entries.end(),
                         [&](const ProfileEntry& e) { return e.mod_ref == mod_ref; });
  return it == profile.entries.end() ? nullptr : &*it;
}

ProfileEntry* profile_entry_for(StoredProfile& profile, const manifest::RefParts& mod_ref) {
  return const_cast<ProfileEntry*>(profile_entry_for(std::as_const(profile), mod_ref));
}

const StoredVersion* find_installed_version(const InstalledVersions& versions, const manifest::RefParts& mod,
                                            std::string_view version_id) {
  auto it = versions.find(mod);
  if (it == versions.end()) return nullptr;
  for (const auto& version : it->second) {
    if (version.id == version_id) return &version;
  }
  return nullptr;
}

const StoredVersion* version_for_entry(const InstalledVersions& versions, const manifest::RefParts& mod,
                                       const ProfileEntry* entry) {
  auto it = versions.find(mod);
  if (it == versions.end() || it->second.empty()) return nullptr;
  if (entry != nullptr) {
    if (const auto* named = find_installed_version(versions, mod, entry->version_id)) return named;
  }
  return &it->second.back();
}

const StoredVersion* next_enabled_profile_version(EnabledProfileVersionWalk& walk) {
  while (walk.position < walk.entries.size()) {
    const ProfileEntry& entry = walk.entries[walk.position++];
    if (!entry.enabled) continue;
    if (const auto* version = find_installed_version(*walk.versions, entry.mod_ref, entry.version_id)) return version;
  }
  return nullptr;
}

std::vector<const StoredVersion*> enabled_profile_versions(std::span<const ProfileEntry> entries,
                                                           const InstalledVersions& versions) {
  std::vector<const StoredVersion*> out;
  EnabledProfileVersionWalk walk(entries, versions);
  while (const auto* version = next_enabled_profile_version(walk)) out.push_back(version);
  return out;
}

}  // namespace qv::core_types
