#include "qv/core/deploy/native_registry_file.hpp"

#include <string>

#include "qv/platform/unicode.hpp"

namespace qv::core {

CoreResult<PlanGeneratedOrigin> generate_native_registry(NativeRegistry registry) {
  auto bytes = write_native_registry_json(registry);
  if (!bytes) return std::unexpected(bytes.error());
  return build_native_registry_file(std::move(*bytes));
}

DeployTarget native_registry_target() {
  const std::string path(kNativeRegistryTargetPath);
  return DeployTarget{TargetRoot::Game, path, platform::to_lower(path)};
}

}  // namespace qv::core
