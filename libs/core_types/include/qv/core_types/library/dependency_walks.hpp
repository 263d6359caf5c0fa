#pragma once
// Walks from a manifest's required dependencies to the mods that provide them.

#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/manifest/versions/relations.hpp"

namespace qv::core_types {

// Orders dependency ids by kind (mod, loader, launcher), then owner and slug, or name.
struct DependencyIdOrder {
  bool operator()(const manifest::DependencyId& a, const manifest::DependencyId& b) const;
};

// The mods that provide each dependency id, in the order they were added.
using DependencyProviders = std::map<manifest::DependencyId, std::vector<manifest::RefParts>, DependencyIdOrder>;

// A walk over a manifest's dependencies; the list must outlive it.
struct RequiredDependencyWalk {
  explicit RequiredDependencyWalk(std::span<const manifest::Dependency> dependencies) : dependencies(dependencies) {}
  std::span<const manifest::Dependency> dependencies;
  std::size_t position = 0;
};

// The id of the next dependency not marked optional; none at the end.
const manifest::DependencyId* next_required_dependency_id(RequiredDependencyWalk& walk);

// A walk over the providers of a sequence of dependency ids. The ids come from `next_id` (none
// ends them); the providers map must outlive the walk.
struct DependencyProviderWalk {
  using IdSource = std::function<const manifest::DependencyId*()>;
  DependencyProviderWalk(IdSource next_id, const DependencyProviders& providers)
      : next_id(std::move(next_id)), providers(&providers) {}
  // Chained after a walk over a manifest's required dependencies (which must outlive this walk).
  DependencyProviderWalk(RequiredDependencyWalk& required, const DependencyProviders& providers);

  IdSource next_id;
  const DependencyProviders* providers;
  const std::vector<manifest::RefParts>* current = nullptr;
  std::size_t position = 0;
};

// The next providing mod: the providers of each id in turn, in their order; an id without an
// entry gives nothing. None at the end.
const manifest::RefParts* next_dependency_provider(DependencyProviderWalk& walk);

// The providers of the manifest's required dependencies, in walk order (repeats kept).
std::vector<manifest::RefParts> required_dependency_providers(std::span<const manifest::Dependency> dependencies,
                                                              const DependencyProviders& providers);

}  // namespace qv::core_types
