#include "qv/core/install/dependency_rows.hpp"

#include <algorithm>
#include <array>


namespace qv::core {

using namespace qv::core_types;
namespace {

constexpr std::array<std::string_view, 3> kRelationNames = {"required", "optional", "incompatible"};

bool entries_hold(std::span<const ProfileEntry> entries, const manifest::RefParts& mod) {
  return std::any_of(entries.begin(), entries.end(), [&](const ProfileEntry& e) { return e.mod_ref == mod; });
}

const ProfileEntry* entry_of(std::span<const ProfileEntry> entries, const manifest::RefParts& mod) {
  auto it = std::find_if(entries.begin(), entries.end(), [&](const ProfileEntry& e) { return e.mod_ref == mod; });
  return it == entries.end() ? nullptr : &*it;
}

// The version each mod shows (its entry's version, else its newest), first that answers `ref`.
const StoredVersion* installed_match(const InstalledVersions& versions, std::span<const ProfileEntry> entries,
                                     const manifest::DependencyId& ref) {
  for (const auto& [mod, list] : versions) {
    const StoredVersion* shown = version_for_entry(versions, mod, entry_of(entries, mod));
    if (shown != nullptr && version_answers(*shown, ref)) return shown;
  }
  return nullptr;
}

}  // namespace

std::string_view dependency_relation_text(DependencyRelation relation) {
  return kRelationNames.at(static_cast<std::size_t>(relation));
}

bool ref_list_contains(std::span<const manifest::DependencyId> list, const manifest::DependencyId& ref) {
  return std::find(list.begin(), list.end(), ref) != list.end();
}

bool version_answers(const StoredVersion& version, const manifest::DependencyId& ref) {
  if (ref.kind == manifest::DependencyKind::Mod && version.mod_ref == ref.mod) return true;
  return ref_list_contains(version.manifest.provides, ref);
}

LibraryDependency find_installed_dependency(std::span<const StoredVersion* const> enabled,
                                            const InstalledVersions& versions,
                                            std::span<const ProfileEntry> entries,
                                            const manifest::DependencyId& ref, const manifest::VersionRange& range,
                                            DependencyRelation relation) {
  const StoredVersion* active = nullptr;
  for (const StoredVersion* version : enabled) {
    if (version_answers(*version, ref) && manifest::requirement_matches(range, version->version)) {
      active = version;
      break;
    }
  }
  const StoredVersion* shown = active != nullptr ? active : installed_match(versions, entries, ref);
  LibraryDependency row;
  row.ref = ref.to_string();
  row.name = shown != nullptr ? shown->manifest.name : row.ref;
  row.range = range.text;
  row.relation = relation;
  row.satisfied = relation == DependencyRelation::Incompatible ? active == nullptr : active != nullptr;
  if (shown != nullptr) row.installed_version = shown->version.to_string();
  return row;
}

const StoredVersion* next_mod_in_ref_list(ProvidingVersionWalk& walk) {
  while (walk.position < walk.versions.size()) {
    const StoredVersion& version = walk.versions[walk.position++];
    if (!ref_list_contains(version.manifest.provides, *walk.ref)) continue;
    if (entries_hold(walk.first, version.mod_ref)) continue;
    if (walk.second && entries_hold(*walk.second, version.mod_ref)) continue;
    return &version;
  }
  return nullptr;
}

}  // namespace qv::core
