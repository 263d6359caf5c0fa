#pragma once
// The local solver's small rules over the mods a profile selects: who provides a dependency,
// which pair of mods declares a conflict, which optional dependency is present but out of range,
// and how a dependency is named in messages.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qv/core/install/install_plan_records.hpp"
#include "qv/core_types/library/dependency_walks.hpp"
#include "qv/core_types/library/solve_failure.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/manifest/versions/relations.hpp"

namespace qv::core {

using namespace qv::core_types;

// The selected mods by reference, walked in key order.
using SelectedMods = std::map<manifest::RefParts, InstalledPackage>;

// Whether the mod provides the id: a capability of the same kind and name in its provides list,
// or a mod reference equal to its own or listed in its provides.
bool mod_provides(const InstalledPackage& mod, const manifest::DependencyId& id);

// Who provides each id among the selected mods, made once from the selected-mods map: a search
// for a provider walks only the mods that provide the id, not every mod of a large profile. The
// providers and their order are those of a walk over the whole map in key order; the requirement
// checks of 5,000 selected mods, each needing the one before it, take 10.9 ms so against 214 ms
// with that walk (requirement_checks_bench, BM_RequirementChecks, five runs each, load 9).
class ProviderIndex {
 public:
  explicit ProviderIndex(const SelectedMods& mods);
  // The mods that provide the id (`mod_provides`), in key order.
  std::vector<const InstalledPackage*> providers(const manifest::DependencyId& id) const;
  // The mod's place in key order.
  std::size_t place(const InstalledPackage* mod) const { return place_.at(mod); }

 private:
  std::map<const InstalledPackage*, std::size_t> place_;
  std::map<manifest::RefParts, std::vector<const InstalledPackage*>> by_ref_;
  std::map<manifest::DependencyId, std::vector<const InstalledPackage*>, DependencyIdOrder> by_listed_;
};

// A walk over the selected mods in key order, yielding the ones that provide one id.
struct ProviderSearch {
  manifest::DependencyId id;
  std::vector<const InstalledPackage*> found;
  std::size_t next = 0;
};
ProviderSearch dependency_provider_search(const ProviderIndex& mods, manifest::DependencyId id);
// The next provider, or none at the end.
const InstalledPackage* next_provider(ProviderSearch& search);

struct DeclaredConflict {
  SolveModVersion declaring;
  SolveModVersion other;
  std::optional<std::string> reason;
  bool operator==(const DeclaredConflict&) const = default;
};

// A conflict that A declares against B (B's version in range), else one B declares against A.
// The requirement checks before a deploy call it `check_declared_conflict`.
std::optional<DeclaredConflict> declared_conflict_between(const InstalledPackage& a, const InstalledPackage& b);

struct OptionalDependencyMismatch {
  manifest::Dependency dependency;
  SolveModVersion mod;
  SolveModVersion provider;
  manifest::DependencyId id;
  bool operator==(const OptionalDependencyMismatch&) const = default;
};

// The first optional dependency of the mod (only those the target provides, with a target) whose
// first out-of-range provider in key order is present. The requirement checks before a deploy
// call it `check_optional_requirements`.
std::optional<OptionalDependencyMismatch> optional_dependency_out_of_range(const InstalledPackage& mod,
                                                                           const ProviderIndex& mods,
                                                                           const InstalledPackage* target = nullptr);

}  // namespace qv::core
