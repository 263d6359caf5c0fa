#pragma once
// The native plug-in registry as the file the application generates and deploys, made from a
// registry, and its target in the game folder.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "qv/core_types/common/digest.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/core_types/deploy/native_registry.hpp"

namespace qv::core {

using namespace qv::core_types;

// Writes the registry and turns it into its generated deploy file.
CoreResult<PlanGeneratedOrigin> generate_native_registry(NativeRegistry registry);

// The registry's one target in the game folder: "game:/quorvel/session/native-plugins.json".
DeployTarget native_registry_target();

}  // namespace qv::core
