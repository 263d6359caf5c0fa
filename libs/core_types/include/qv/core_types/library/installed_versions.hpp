#pragma once
// The installed versions of an install's mods, grouped by mod, and which of them a profile entry
// stands for.

#include <map>
#include <span>
#include <vector>

#include "qv/core_types/library/library_records.hpp"
#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::core_types {

// By mod reference (owner, then slug, byte order); each list in version order, newest last, and
// never empty.
using InstalledVersions = std::map<manifest::RefParts, std::vector<StoredVersion>>;

// The version the entry names (first with its id), else the newest; without an entry the newest.
// None when the mod has no installed version.
const StoredVersion* version_for_entry(const InstalledVersions& versions, const manifest::RefParts& mod,
                                       const ProfileEntry* entry);

// The profile's first entry for the mod (owner and slug exact), or none.
const ProfileEntry* profile_entry_for(const StoredProfile& profile, const manifest::RefParts& mod_ref);
ProfileEntry* profile_entry_for(StoredProfile& profile, const manifest::RefParts& mod_ref);

// The first version of the mod whose id is exactly `version_id`, or none.
const StoredVersion* find_installed_version(const InstalledVersions& versions, const manifest::RefParts& mod,
                                            std::string_view version_id);

// A walk over a profile's entries; entries and versions must outlive it.
struct EnabledProfileVersionWalk {
  EnabledProfileVersionWalk(std::span<const ProfileEntry> entries, const InstalledVersions& versions)
      : entries(entries), versions(&versions) {}
  std::span<const ProfileEntry> entries;
  const InstalledVersions* versions;
  std::size_t position = 0;
};

// The installed version of the next enabled entry, skipping entries that are disabled or whose mod
// or version is not installed; none at the end.
const StoredVersion* next_enabled_profile_version(EnabledProfileVersionWalk& walk);
// Every version the walk yields, in entry order.
std::vector<const StoredVersion*> enabled_profile_versions(std::span<const ProfileEntry> entries,
                                                           const InstalledVersions& versions);

}  // namespace qv::core_types
