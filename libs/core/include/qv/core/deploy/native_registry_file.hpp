#pragma once
// The native plug-in registry as a file the application generates and deploys: its bytes, their
// SHA-256 and the key "native-plugins-v1", and where it is kept in the staging folder.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "qv/core_types/common/digest.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/core_types/deploy/native_registry.hpp"

namespace qv::core {

using namespace qv::core_types;

// The generated deploy file of the registry bytes. More than 1 MiB fails with Validation
// "Native registry exceeds 1 MiB".
CoreResult<PlanGeneratedOrigin> build_native_registry_file(std::vector<std::uint8_t> bytes);

// Writes the registry and turns it into its generated deploy file.
CoreResult<PlanGeneratedOrigin> generate_native_registry(NativeRegistry registry);

// The registry's one target in the game folder: "game:/quorvel/session/native-plugins.json".
DeployTarget native_registry_target();

}  // namespace qv::core
