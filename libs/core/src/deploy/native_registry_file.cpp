#include "qv/core/deploy/native_registry_file.hpp"

#include <cassert>
#include <string>

#include "qv/core/deploy/mod_file_collection.hpp"
#include "qv/manifest/install_rules/package_path.hpp"

namespace qv::core {

CoreResult<PlanGeneratedOrigin> generate_native_registry(NativeRegistry registry) {
  auto bytes = write_native_registry_json(registry);
  if (!bytes) return std::unexpected(bytes.error());
  return build_native_registry_file(std::move(*bytes));
}

DeployTarget native_registry_target() {
  // The one place the registry may go is a plain path inside the game folder, like any package path.
  [[maybe_unused]] const bool plain = manifest::check_relative_path(kNativeRegistryTargetPath).has_value();
  assert(plain);
  return make_deploy_target(TargetRoot::Game, std::string(kNativeRegistryTargetPath));
}

}  // namespace qv::core
