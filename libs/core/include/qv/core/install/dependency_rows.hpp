#pragma once
// References between packages matched against the installed versions: the dependency rows of the
// mod detail and the installed providers of a capability.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/core/install/dependency_relation.hpp"
#include "qv/core_types/library/installed_versions.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/manifest/versions/version_range.hpp"

namespace qv::core {

using namespace qv::core_types;

// "required", "optional", "incompatible".
std::string_view dependency_relation_text(DependencyRelation relation);

// One dependency or conflict of a mod, as the mod detail shows it. The fields stand in the order of
// the mod detail's record ("installedVersion" last); the list of the core's reference helpers puts
// the installed version before the relation.
struct LibraryDependency {
  std::string ref;    // the reference's text
  std::string name;   // the matching installed mod's name, else the reference's text
  std::string range;  // the version range's text
  DependencyRelation relation = DependencyRelation::Required;
  bool satisfied = false;
  std::optional<std::string> installed_version;
  bool operator==(const LibraryDependency&) const = default;
};

// Exact comparison: same form, same texts (letter case counts).
bool ref_list_contains(std::span<const manifest::DependencyId> list, const manifest::DependencyId& ref);

// The version's own mod is the reference, or its manifest provides the reference.
bool version_answers(const StoredVersion& version, const manifest::DependencyId& ref);

// `enabled`: the active profile's enabled versions in entry order; `versions` and `entries`: the
// install's installed versions and the active profile's entries.
LibraryDependency find_installed_dependency(std::span<const StoredVersion* const> enabled,
                                            const InstalledVersions& versions,
                                            std::span<const ProfileEntry> entries,
                                            const manifest::DependencyId& ref, const manifest::VersionRange& range,
                                            DependencyRelation relation);

// A walk over installed versions for the ones that provide `ref` and whose mod is in neither
// entry list. Everything it points at must outlive it.
struct ProvidingVersionWalk {
  ProvidingVersionWalk(const manifest::DependencyId& ref, std::span<const StoredVersion> versions,
                       std::span<const ProfileEntry> first, std::optional<std::span<const ProfileEntry>> second)
      : ref(&ref), versions(versions), first(first), second(second) {}
  const manifest::DependencyId* ref;
  std::span<const StoredVersion> versions;
  std::span<const ProfileEntry> first;
  std::optional<std::span<const ProfileEntry>> second;
  std::size_t position = 0;
};

// The next such version, or none at the end.
const StoredVersion* next_mod_in_ref_list(ProvidingVersionWalk& walk);

}  // namespace qv::core
