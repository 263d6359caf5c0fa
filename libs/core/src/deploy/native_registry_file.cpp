#include "qv/core/deploy/native_registry_file.hpp"

#include <string>

#include "qv/core/deploy/mod_file_collection.hpp"

namespace qv::core {

CoreResult<PlanGeneratedOrigin> generate_native_registry(NativeRegistry registry) {
  auto bytes = write_native_registry_json(registry);
  if (!bytes) return std::unexpected(bytes.error());
  return build_native_registry_file(std::move(*bytes));
}

DeployTarget native_registry_target() {
  return make_deploy_target(TargetRoot::Game, std::string(kNativeRegistryTargetPath));
}

}  // namespace qv::core
