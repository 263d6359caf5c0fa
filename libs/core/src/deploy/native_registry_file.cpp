#include "qv/core/deploy/native_registry_file.hpp"

#include <string_view>

#include "qv/platform/crypto/sha256.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::core {

CoreResult<PlanGeneratedOrigin> build_native_registry_file(std::vector<std::uint8_t> bytes) {
  if (bytes.size() > kNativeRegistryMaxBytes) return std::unexpected(native_registry_too_large_error());
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const Digest sha256 = platform::sha256(view);
  return PlanGeneratedOrigin{std::string(kNativeRegistryFileKey), std::move(bytes), sha256};
}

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
