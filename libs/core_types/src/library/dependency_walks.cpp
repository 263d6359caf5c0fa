#include "qv/core_types/library/dependency_walks.hpp"

#include <tuple>

namespace qv::core_types {

bool DependencyIdOrder::operator()(const manifest::DependencyId& a, const manifest::DependencyId& b) const {
  return std::tie(a.kind, a.mod, a.name) < std::tie(b.kind, b.mod, b.name);
}

const manifest::DependencyId* next_required_dependency_id(RequiredDependencyWalk& walk) {
  while (walk.position < walk.dependencies.size()) {
    const auto& dependency = walk.dependencies[walk.position++];
    if (!dependency.optional) return &dependency.id;
  }
  return nullptr;
}

DependencyProviderWalk::DependencyProviderWalk(RequiredDependencyWalk& required, const DependencyProviders& providers)
    : DependencyProviderWalk([&required] { return next_required_dependency_id(required); }, providers) {}

const manifest::RefParts* next_dependency_provider(DependencyProviderWalk& walk) {
  while (true) {
    if (walk.current != nullptr && walk.position < walk.current->size()) return &(*walk.current)[walk.position++];
    const manifest::DependencyId* id = walk.next_id();
    if (id == nullptr) return nullptr;
    auto it = walk.providers->find(*id);
    walk.current = it == walk.providers->end() ? nullptr : &it->second;
    walk.position = 0;
  }
}

std::vector<manifest::RefParts> required_dependency_providers(std::span<const manifest::Dependency> dependencies,
                                                              const DependencyProviders& providers) {
  std::vector<manifest::RefParts> out;
  RequiredDependencyWalk required(dependencies);
  DependencyProviderWalk walk(required, providers);
  while (const auto* provider = next_dependency_provider(walk)) out.push_back(*provider);
  return out;
}

}  // namespace qv::core_types
