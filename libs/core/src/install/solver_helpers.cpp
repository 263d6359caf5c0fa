#include "qv/core/install/solver_helpers.hpp"

#include <algorithm>

#include "qv/core/install/dependency_rows.hpp"
#include "qv/manifest/versions/version_range.hpp"

namespace qv::core {

namespace {

SolveModVersion mod_version(const InstalledPackage& mod) { return SolveModVersion{mod.ref, mod.version}; }

}  // namespace

bool mod_provides(const InstalledPackage& mod, const manifest::DependencyId& id) {
  if (id.kind == manifest::DependencyKind::Mod && id.mod == mod.ref) return true;
  return ref_list_contains(mod.provides, id);
}

ProviderIndex::ProviderIndex(const SelectedMods& mods) {
  for (const auto& [ref, mod] : mods) {
    place_.emplace(&mod, place_.size());
    by_ref_[mod.ref].push_back(&mod);
    for (const auto& id : mod.provides) {
      auto& list = by_listed_[id];
      if (list.empty() || list.back() != &mod) list.push_back(&mod);
    }
  }
}

std::vector<const InstalledPackage*> ProviderIndex::providers(const manifest::DependencyId& id) const {
  std::vector<const InstalledPackage*> out;
  if (id.kind == manifest::DependencyKind::Mod) {
    if (auto found = by_ref_.find(id.mod); found != by_ref_.end()) out = found->second;
  }
  if (auto found = by_listed_.find(id); found != by_listed_.end()) {
    out.insert(out.end(), found->second.begin(), found->second.end());
    std::sort(out.begin(), out.end(), [&](const auto* a, const auto* b) { return place(a) < place(b); });
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return out;
}

ProviderSearch dependency_provider_search(const ProviderIndex& mods, manifest::DependencyId id) {
  auto found = mods.providers(id);
  return ProviderSearch{std::move(id), std::move(found), 0};
}

const InstalledPackage* next_provider(ProviderSearch& search) {
  if (search.next == search.found.size()) return nullptr;
  return search.found[search.next++];
}

std::optional<DeclaredConflict> declared_conflict_between(const InstalledPackage& a, const InstalledPackage& b) {
  for (const auto& conflict : a.conflicts) {
    if (mod_provides(b, conflict.id) && manifest::requirement_matches(conflict.version, b.version)) {
      return DeclaredConflict{mod_version(a), mod_version(b), conflict.reason};
    }
  }
  for (const auto& conflict : b.conflicts) {
    if (mod_provides(a, conflict.id) && manifest::requirement_matches(conflict.version, a.version)) {
      return DeclaredConflict{mod_version(b), mod_version(a), conflict.reason};
    }
  }
  return std::nullopt;
}

std::optional<OptionalDependencyMismatch> optional_dependency_out_of_range(const InstalledPackage& mod,
                                                                           const ProviderIndex& mods,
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
