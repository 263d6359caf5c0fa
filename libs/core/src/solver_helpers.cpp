#include "qv/core/solver_helpers.hpp"

#include <algorithm>

#include "qv/manifest/version_range.hpp"

namespace qv::core {

namespace {

SolveModVersion mod_version(const InstalledPackage& mod) { return SolveModVersion{mod.ref, mod.version}; }

bool listed(const std::vector<manifest::DependencyId>& list, const manifest::DependencyId& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Whether a conflict entry of one mod concerns the other.
bool concerns(const manifest::DependencyId& id, const InstalledPackage& other) {
  return (id.kind == manifest::DependencyKind::Mod && id.mod == other.ref) || listed(other.provides, id);
}

}  // namespace

bool mod_provides(const InstalledPackage& mod, const manifest::DependencyId& id) {
  if (id.kind == manifest::DependencyKind::Mod && id.mod == mod.ref) return true;
  return listed(mod.provides, id);
}

ProviderSearch dependency_provider_search(const SelectedMods& mods, manifest::DependencyId id) {
  return ProviderSearch{std::move(id), mods.begin(), mods.end()};
}

const InstalledPackage* next_provider(ProviderSearch& search) {
  while (search.at != search.end) {
    const InstalledPackage& mod = (search.at++)->second;
    if (mod_provides(mod, search.id)) return &mod;
  }
  return nullptr;
}

std::optional<DeclaredConflict> declared_conflict_between(const InstalledPackage& a, const InstalledPackage& b) {
  for (const auto& conflict : a.conflicts) {
    if (concerns(conflict.id, b) && manifest::requirement_matches(conflict.version, b.version)) {
      return DeclaredConflict{mod_version(a), mod_version(b), conflict.reason};
    }
  }
  for (const auto& conflict : b.conflicts) {
    if (concerns(conflict.id, a) && manifest::requirement_matches(conflict.version, a.version)) {
      return DeclaredConflict{mod_version(b), mod_version(a), conflict.reason};
    }
  }
  return std::nullopt;
}

std::optional<OptionalDependencyMismatch> optional_dependency_out_of_range(const InstalledPackage& mod,
                                                                           const SelectedMods& mods,
                                                                           const InstalledPackage* target) {
  for (const auto& dependency : mod.dependencies) {
    if (!dependency.optional) continue;
    if (target && !mod_provides(*target, dependency.id)) continue;
    auto search = dependency_provider_search(mods, dependency.id);
    while (const InstalledPackage* provider = next_provider(search)) {
      if (!manifest::requirement_matches(dependency.version, provider->version)) {
        return OptionalDependencyMismatch{dependency, mod_version(mod), mod_version(*provider), dependency.id};
      }
    }
  }
  return std::nullopt;
}

}  // namespace qv::core
