#pragma once
// The mods that would not get along if the given ones were enabled.
#include <string>
#include <vector>

namespace qv::backend {

struct EnableConflict {
  std::string ref;
  std::string with;
  std::string with_name;
  std::string reason;
  friend bool operator==(const EnableConflict&, const EnableConflict&) = default;
};

struct EnableCheckResult {
  std::vector<EnableConflict> conflicts;
  friend bool operator==(const EnableCheckResult&, const EnableCheckResult&) = default;
};

}  // namespace qv::backend
