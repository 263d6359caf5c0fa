#pragma once
// The question the install planner sends the web service's dependency resolver.

#include <optional>
#include <vector>

#include "qv/core/install/install_plan_records.hpp"
#include "qv/core/updates/update_check_request.hpp"
#include "qv/core_types/web/update_records.hpp"
#include "qv/manifest/versions/game_build.hpp"

namespace qv::core {

using namespace qv::core_types;

// One version the request lists as already installed: the mod and its version.
using InstalledVersion = RefVersion;

struct ResolveRequest {
  std::vector<ModRequirement> requirements;  // the mods to plan, in the planner's order
  std::vector<InstalledVersion> installed;   // versions already installed (enabled mods of the active profile)
  std::optional<manifest::BuildVersion> game_build;  // none when the build is not identified
  RequestChannel channel = RequestChannel::Release;
  bool operator==(const ResolveRequest&) const = default;
};

}  // namespace qv::core
