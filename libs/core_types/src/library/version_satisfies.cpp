#include "qv/core_types/library/version_satisfies.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "qv/manifest/versions/game_build.hpp"
#include "qv/manifest/versions/version_range.hpp"

namespace qv::core_types {
namespace {

std::uint32_t capped(std::uint64_t n) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

bool version_satisfies(std::string_view requirement, const platform::Version& version) {
  if (auto range = manifest::parse_version_range(requirement)) return manifest::requirement_matches(*range, version);
  auto build_requirement = manifest::parse_build_requirement(requirement);
  if (!build_requirement) return false;
  auto build = manifest::build_version_from_parts({capped(version.major), capped(version.minor), capped(version.patch)});
  return build && manifest::build_requirement_matches(*build_requirement, *build);
}

}  // namespace qv::core_types
