#pragma once
// The fixed names and limit of the native plug-in registry file, shared by the core that writes it
// and the deploy engine that places it.

#include <cstddef>
#include <string_view>

namespace qv::core_types {

// The capability a mod loader declares when it loads native plug-ins itself.
inline constexpr std::string_view kNativeAbiV1Capability = "qv6-native-v1";
// The largest registry file, its final line feed included.
inline constexpr std::size_t kNativeRegistryMaxBytes = 1024 * 1024;
// The key of the generated deploy file that carries the registry.
inline constexpr std::string_view kNativeRegistryFileKey = "native-plugins-v1";
// Where the registry goes in the game folder.
inline constexpr std::string_view kNativeRegistryTargetPath = "quorvel/session/native-plugins.json";

}  // namespace qv::core_types
