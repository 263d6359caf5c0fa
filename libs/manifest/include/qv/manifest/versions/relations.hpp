#pragma once
#include <optional>
#include <string>
#include <vector>

#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/manifest/versions/version_range.hpp"

namespace qv::manifest {

// Another package or capability this package needs.
struct Dependency {
  DependencyId id;
  VersionRange version;
  bool optional = false;
  friend bool operator==(const Dependency&, const Dependency&) = default;
};

// A package or capability this package cannot be used with.
struct Conflict {
  DependencyId id;
  VersionRange version;
  std::optional<std::string> reason;
  friend bool operator==(const Conflict&, const Conflict&) = default;
};

// Packages this one is to be loaded after or before.
struct LoadOrderHints {
  std::vector<DependencyId> after;
  std::vector<DependencyId> before;
  bool empty() const { return after.empty() && before.empty(); }
  friend bool operator==(const LoadOrderHints&, const LoadOrderHints&) = default;
};

}  // namespace qv::manifest
