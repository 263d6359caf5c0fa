#include "qv/core/load_order/profiles.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qv/core/install/dependency_rows.hpp"
#include "qv/core/library/library_bodies.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core_types/common/text.hpp"
#include "qv/core_types/library/installed_versions.hpp"
#include "qv/core_types/library/option_value_filter.hpp"
#include "qv/core_types/library/profile_name.hpp"
#include "qv/manifest/options/option_values.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace {

// The version ids of the entries, in entry order.
std::vector<std::string> entry_version_ids(const std::vector<ProfileEntry>& entries) {
  std::vector<std::string> ids;
  ids.reserve(entries.size());
  for (const auto& entry : entries) ids.push_back(entry.version_id);
  return ids;
}

using manifest::RefParts;

void publish_profile_change(const CorePorts& ports, const std::string& install_id,
                            std::optional<std::string> profile_id) {
  ports.events->forward_core_event(LibraryChanged{install_id, std::move(profile_id)});
}

bool is_new_profile_active(LibraryRepo& repo, const std::string& install_id, CoreResult<void>& status) {
  auto profiles = repo.list_profiles(install_id);
  if (!profiles) {
    status = std::unexpected(profiles.error());
    return false;
  }
  return profiles->empty();
}

// Stores a new profile of the install with the clock's time and a new id.
CoreResult<StoredProfile> store_new_profile(const CorePorts& ports, const std::string& install_id, std::string name,
                                            std::optional<std::string> description, std::vector<ProfileEntry> entries) {
  StoredProfile profile;
  profile.created_at = profile.updated_at = ports.clock->now();
  profile.id = ports.ids->new_id();
  CoreResult<void> status;
  profile.is_active = is_new_profile_active(*ports.repo, install_id, status);
  if (!status) return std::unexpected(status.error());
  profile.install_id = install_id;
  profile.name = std::move(name);
  profile.description = std::move(description);
  profile.entries = std::move(entries);
  if (auto saved = ports.repo->save_profile(profile); !saved) return std::unexpected(saved.error());
  publish_profile_change(ports, install_id, profile.id);
  return profile;
}

const StoredVersion* find_exact_version(const std::vector<StoredVersion>& versions, const platform::Version& wanted) {
  auto it = std::find_if(versions.begin(), versions.end(), [&](const StoredVersion& v) { return v.version == wanted; });
  return it == versions.end() ? nullptr : &*it;
}

bool has_mod(std::span<const ProfileEntry> entries, const RefParts& mod_ref) {
  return std::any_of(entries.begin(), entries.end(), [&](const ProfileEntry& e) { return e.mod_ref == mod_ref; });
}

}  // namespace

CoreResult<std::string> ensure_unique_profile_name(LibraryRepo& repo, const std::string& install_id, std::string_view name,
                                                   const std::optional<std::string>& leave_out) {
  auto normalized = validate_profile_name(name);
  if (!normalized) return normalized;
  auto profiles = repo.list_profiles(install_id);
  if (!profiles) return std::unexpected(profiles.error());
  const std::string wanted = platform::to_lower(*normalized);
  for (const auto& profile : *profiles) {
    if (leave_out && profile.id == *leave_out) continue;
    if (platform::to_lower(profile.name) == wanted) {
      return std::unexpected(CoreError::conflict(fmt::format("A profile named \"{}\" already exists.", *normalized)));
    }
  }
  return normalized;
}

CoreResult<ProfileRecord> create_profile(const CorePorts& ports, const std::string& install_id, std::string_view name,
                                         const std::optional<std::string>& copy_from) {
  LibraryRepo& repo = *ports.repo;
  if (auto install = get_game_install(repo, install_id); !install) return std::unexpected(install.error());
  auto unique = ensure_unique_profile_name(repo, install_id, name, std::nullopt);
  if (!unique) return std::unexpected(unique.error());
  std::vector<ProfileEntry> entries;
  std::optional<std::string> description;
  if (copy_from) {
    auto source = resolve_profile_for_install(repo, install_id, copy_from);
    if (!source) return std::unexpected(source.error());
    entries = std::move(source->entries);
    description = std::move(source->description);
  }
  return store_new_profile(ports, install_id, std::move(*unique), std::move(description), std::move(entries));
}

CoreResult<ProfileRecord> rename_profile(const CorePorts& ports, const std::string& profile_id, std::string_view name) {
  auto profile = get_profile(*ports.repo, profile_id);
  if (!profile) return profile;
  auto unique = ensure_unique_profile_name(*ports.repo, profile->install_id, name, profile_id);
  if (!unique) return std::unexpected(unique.error());
  profile->name = std::move(*unique);
  profile->updated_at = ports.clock->now();
  if (auto saved = ports.repo->save_profile(*profile); !saved) return std::unexpected(saved.error());
  publish_profile_change(ports, profile->install_id, profile->id);
  return profile;
}

CoreResult<void> delete_profile(const CorePorts& ports, const std::string& profile_id) {
  auto profile = get_profile(*ports.repo, profile_id);
  if (!profile) return std::unexpected(profile.error());
  if (profile->is_active) {
    return std::unexpected(CoreError::conflict("The active profile can't be deleted. Switch to another profile first."));
  }
  if (auto deleted = ports.repo->delete_profile(profile_id); !deleted) return deleted;
  publish_profile_change(ports, profile->install_id, std::nullopt);
  return {};
}

CoreResult<ProfileRecord> switch_profile(const CorePorts& ports, const std::string& profile_id) {
  auto profile = get_profile(*ports.repo, profile_id);
  if (!profile) return profile;
  auto active = switch_profile(*ports.repo, profile->install_id, profile_id);
  if (!active) return active;
  publish_profile_change(ports, active->install_id, active->id);
  return active;
}

CoreResult<void> set_mods_enabled(const CorePorts& ports, const std::string& install_id,
                                  const std::vector<RefParts>& mod_refs, bool enabled,
                                  const std::optional<std::string>& profile_id) {
  // Read, change and store in one library transaction: a change made meanwhile is never lost.
  auto stored = ports.repo->transaction([&](LibraryRepo& tx) -> CoreResult<void> {
    auto profile = resolve_profile_for_install(tx, install_id, profile_id);
    if (!profile) return std::unexpected(profile.error());
    for (const auto& mod_ref : mod_refs) {
      if (ProfileEntry* entry = profile_entry_for(*profile, mod_ref)) {
        entry->enabled = enabled;
        continue;
      }
      auto versions = tx.list_versions(install_id, mod_ref);
      if (!versions) return std::unexpected(versions.error());
      if (versions->empty()) return std::unexpected(CoreError::not_found("Mod", mod_ref.to_string()));
      profile->entries.push_back(ProfileEntry{mod_ref, versions->back().id, {}, enabled, false});
    }
    profile->updated_at = ports.clock->now();
    return tx.save_profile(*profile);
  });
  if (!stored) return stored;
  ports.events->forward_core_event(ModsChanged{install_id, mod_refs});
  return {};
}

CoreResult<void> set_mod_options(const CorePorts& ports, const std::string& install_id, const RefParts& mod_ref,
                                 const manifest::OptionValues& values, const std::optional<std::string>& profile_id) {
  // One library transaction from the read to the store, as for set_mods_enabled.
  auto stored = ports.repo->transaction([&](LibraryRepo& tx) -> CoreResult<void> {
    auto profile = resolve_profile_for_install(tx, install_id, profile_id);
    if (!profile) return std::unexpected(profile.error());
    ProfileEntry* entry = profile_entry_for(*profile, mod_ref);
    if (entry == nullptr) return std::unexpected(CoreError::not_found("Mod in profile", mod_ref.to_string()));
    auto version = tx.get_version(install_id, entry->version_id);
    if (!version) return std::unexpected(version.error());
    if (!*version) return std::unexpected(CoreError::not_found("Installed version", entry->version_id));
    const auto problems = manifest::check_option_value((*version)->manifest.options, values);
    if (!problems.empty()) {
      std::vector<std::string> texts;
      for (const auto& problem : problems) texts.push_back(problem.message());
      return std::unexpected(CoreError::validation(
          fmt::format("Invalid options for {}: {}.", mod_ref.to_string(), fmt::join(texts, "; "))));
    }
    // The given map becomes the entry's whole set of values; an option it leaves out falls back to
    // its manifest default when the values are resolved. The library change operations' account
    // keeps the stored values of options not given; the profile entries' own rule, replacing the
    // map, is followed.
    entry->options = values;
    profile->updated_at = ports.clock->now();
    return tx.save_profile(*profile);
  });
  if (!stored) return stored;
  ports.events->forward_core_event(ModsChanged{install_id, {mod_ref}});
  return {};
}

CoreResult<ProfileWithMissing> create_profile_with_entries(const CorePorts& ports, const std::string& install_id,
                                                           std::string_view name,
                                                           const std::optional<std::string>& description,
                                                           const std::vector<ExportedEntry>& wanted) {
  LibraryRepo& repo = *ports.repo;
  if (auto install = get_game_install(repo, install_id); !install) return std::unexpected(install.error());
  auto base = validate_profile_name(name);
  if (!base) return std::unexpected(base.error());

  std::string candidate = *base;
  std::string unique_name;
  for (std::uint64_t counter = 2;; ++counter) {
    auto checked = ensure_unique_profile_name(repo, install_id, candidate, std::nullopt);
    if (checked) {
      unique_name = std::move(*checked);
      break;
    }
    if (!checked.error().is<error_kind::Conflict>()) return std::unexpected(checked.error());
    const std::string suffix = fmt::format(" ({})", counter);
    const std::size_t room = suffix.size() > kMaxProfileNameChars ? 0 : kMaxProfileNameChars - suffix.size();
    candidate = fmt::format("{}{}", take_chars(*base, room), suffix);
  }

  ProfileWithMissing out;
  std::vector<ProfileEntry> entries;
  std::set<RefParts> seen;
  for (const auto& element : wanted) {
    if (!seen.insert(element.ref).second) continue;
    auto versions = repo.list_versions(install_id, element.ref);
    if (!versions) return std::unexpected(versions.error());
    const StoredVersion* found = find_exact_version(*versions, element.version);
    if (found == nullptr) {
      out.missing.push_back(element);
      continue;
    }
    entries.push_back(ProfileEntry{element.ref, found->id,
                                   retain_valid_option_values(found->manifest.options, element.options),
                                   element.enabled, element.locked});
  }
  if (auto completed = complete_required_entries(ports, install_id, entries); !completed) {
    return std::unexpected(completed.error());
  }
  auto stored = store_new_profile(ports, install_id, std::move(unique_name), description, std::move(entries));
  if (!stored) return std::unexpected(stored.error());
  out.profile = std::move(*stored);
  return out;
}

CoreResult<ProfileWithMissing> create_profile_from_items(const CorePorts& ports, const std::string& install_id,
                                                         std::string_view name,
                                                         const std::optional<std::string>& description,
                                                         const std::vector<CollectionItem>& items) {
  std::vector<ExportedEntry> wanted;
  wanted.reserve(items.size());
  for (const auto& item : items) wanted.push_back(ExportedEntry{item.ref, item.version, item.enabled, false, item.options});
  return create_profile_with_entries(ports, install_id, name, description, wanted);
}

CoreResult<std::vector<CollectionItem>> collect_publishable_entries(const CorePorts& ports,
                                                                    const std::string& profile_id) {
  auto profile = get_profile(*ports.repo, profile_id);
  if (!profile) return std::unexpected(profile.error());
  // The entries' versions in one read rather than one read per entry: the same answers, a fraction
  // of the time on a large library (figures at LibraryRepo::shared_versions).
  auto versions = ports.repo->shared_versions(profile->install_id, entry_version_ids(profile->entries), false);
  if (!versions) return std::unexpected(versions.error());
  std::vector<CollectionItem> items;
  for (std::size_t i = 0; i < profile->entries.size(); ++i) {
    const auto& entry = profile->entries[i];
    const auto& version = (*versions)[i].version;
    if (entry.mod_ref.owner == "local" || !version) continue;
    items.push_back(CollectionItem{entry.mod_ref, version->version, entry.options, entry.enabled});
  }
  return items;
}

CoreResult<void> complete_required_entries(const CorePorts& ports, const std::string& install_id,
                                           std::vector<ProfileEntry>& entries) {
  LibraryRepo& repo = *ports.repo;
  std::vector<std::string> preferred;
  if (auto active = active_profile_of_install(repo, install_id)) {
    for (const auto& entry : active->entries) preferred.push_back(entry.version_id);
  }
  auto is_preferred = [&](const std::string& id) {
    return std::find(preferred.begin(), preferred.end(), id) != preferred.end();
  };

  std::map<std::string, StoredVersion> known;
  // In one read, as for the collection's entries above.
  auto entry_versions = repo.shared_versions(install_id, entry_version_ids(entries), false);
  if (!entry_versions) return std::unexpected(entry_versions.error());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (const auto& version = (*entry_versions)[i].version) known.insert_or_assign(entries[i].version_id, *version);
  }

  std::vector<std::string> work;
  for (const auto& entry : entries) {
    if (entry.enabled) work.push_back(entry.version_id);
  }
  std::set<std::string> visited;
  std::vector<ProfileEntry> added;
  std::optional<std::vector<StoredVersion>> install_versions;

  auto provides = [&](const std::string& version_id, const manifest::DependencyId& id) {
    auto it = known.find(version_id);
    return it != known.end() && ref_list_contains(it->second.manifest.provides, id);
  };

  while (!work.empty()) {
    const std::string version_id = std::move(work.back());
    work.pop_back();
    if (!visited.insert(version_id).second) continue;
    auto found = known.find(version_id);
    if (found == known.end()) continue;
    const std::vector<manifest::Dependency> dependencies = found->second.manifest.dependencies;
    for (const auto& dependency : dependencies) {
      if (dependency.optional) continue;
      std::vector<StoredVersion> candidates;
      if (dependency.id.kind == manifest::DependencyKind::Mod) {
        if (has_mod(entries, dependency.id.mod) || has_mod(added, dependency.id.mod)) continue;
        auto listed = repo.list_versions(install_id, dependency.id.mod);
        if (!listed) return std::unexpected(listed.error());
        candidates = std::move(*listed);
      } else if (dependency.id.kind == manifest::DependencyKind::Loader) {
        const bool satisfied =
            std::any_of(entries.begin(), entries.end(),
                        [&](const ProfileEntry& e) { return e.enabled && provides(e.version_id, dependency.id); }) ||
            std::any_of(added.begin(), added.end(),
                        [&](const ProfileEntry& e) { return provides(e.version_id, dependency.id); });
        if (satisfied) continue;
        if (!install_versions) {
          auto all = repo.list_install_versions(install_id);
          if (!all) return std::unexpected(all.error());
          install_versions = std::move(*all);
        }
        ProvidingVersionWalk walk(dependency.id, *install_versions, entries, std::span<const ProfileEntry>(added));
        while (const StoredVersion* provider = next_mod_in_ref_list(walk)) candidates.push_back(*provider);
      } else {
        continue;
      }
      std::erase_if(candidates, [&](const StoredVersion& v) {
        return !manifest::requirement_matches(dependency.version, v.version);
      });
      if (candidates.empty()) continue;
      const StoredVersion* chosen = nullptr;
      for (const auto& c : candidates) {
        if (is_preferred(c.id)) {
          chosen = &c;
          break;
        }
      }
      if (chosen == nullptr) {
        for (const auto& c : candidates) {
          if (chosen == nullptr || !(c.version < chosen->version)) chosen = &c;
        }
      }
      added.push_back(ProfileEntry{chosen->mod_ref, chosen->id, {}, true, false});
      work.push_back(chosen->id);
      known.insert_or_assign(chosen->id, *chosen);
    }
  }
  if (!added.empty()) {
    std::reverse(added.begin(), added.end());
    added.insert(added.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    entries = std::move(added);
  }
  return {};
}

CoreResult<std::string> encode_profile_code(const CorePorts& ports, const std::string& profile_id) {
  auto profile = get_profile(*ports.repo, profile_id);
  if (!profile) return std::unexpected(profile.error());
  ExportedProfile exported;
  exported.name = profile->name;
  exported.description = profile->description;
  // The entries' versions in one read rather than one read per entry: the same answers, a fraction
  // of the time on a large library (figures at LibraryRepo::shared_versions).
  auto versions = ports.repo->shared_versions(profile->install_id, entry_version_ids(profile->entries), false);
  if (!versions) return std::unexpected(versions.error());
  for (std::size_t i = 0; i < profile->entries.size(); ++i) {
    const auto& entry = profile->entries[i];
    const auto& version = (*versions)[i].version;
    if (!version) continue;  // the version is gone from the library: the entry is left out
    exported.mods.push_back(ExportedEntry{entry.mod_ref, version->version, entry.enabled, entry.locked, entry.options});
  }
  return encode_profile_code(exported);
}

CoreResult<ProfileWithMissing> decode_profile_code(const CorePorts& ports, const std::string& install_id,
                                                   std::string_view code) {
  auto exported = decode_profile_code(code);
  if (!exported) return std::unexpected(exported.error());
  return create_profile_with_entries(ports, install_id, exported->name, exported->description, exported->mods);
}

CoreResult<std::vector<MissingMod>> add_installed_to_profile(const CorePorts& ports, const std::string& profile_id,
                                                             const std::vector<MissingMod>& missing) {
  auto profile = get_profile(*ports.repo, profile_id);
  if (!profile) return std::unexpected(profile.error());
  std::vector<MissingMod> still_missing;
  for (const auto& wanted : missing) {
    auto versions = ports.repo->list_versions(profile->install_id, wanted.ref);
    if (!versions) return std::unexpected(versions.error());
    const StoredVersion* found = find_exact_version(*versions, wanted.version);
    if (found == nullptr) {
      still_missing.push_back(wanted);
      continue;
    }
    if (ProfileEntry* entry = profile_entry_for(*profile, wanted.ref)) {
      entry->version_id = found->id;
      if (!wanted.options.empty()) entry->options = retain_valid_option_values(found->manifest.options, wanted.options);
    } else {
      profile->entries.push_back(ProfileEntry{wanted.ref, found->id,
                                              retain_valid_option_values(found->manifest.options, wanted.options),
                                              wanted.enabled, false});
    }
  }
  if (auto completed = complete_required_entries(ports, profile->install_id, profile->entries); !completed) {
    return std::unexpected(completed.error());
  }
  profile->updated_at = ports.clock->now();
  if (auto saved = ports.repo->save_profile(*profile); !saved) return std::unexpected(saved.error());
  publish_profile_change(ports, profile->install_id, profile->id);
  return still_missing;
}

}  // namespace qv::core
