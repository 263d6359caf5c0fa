#pragma once
// The native plug-in registry: the document that tells a native-capable mod loader which plug-in
// DLLs to load, from which files, with which entry points and in which dependency order. It is
// written for every modded deployment whose loader provides "qv6-native-v1" and placed in the
// game folder as "quorvel/session/native-plugins.json".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/core_types/common/digest.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/core_types/deploy/native_registry_names.hpp"
#include "qv/manifest/manifest.hpp"
#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::core_types {

// Both records hold their fields in the order the registry file writes them. The registry's
// builder lists them otherwise (the schema version last; an entry's dependencies before its digest
// and ABI); one record can hold only one order, and the file's is the one both agree on.
struct NativePluginEntry {
  manifest::RefParts package;  // the package that ships the plug-in
  std::string version;         // the package version
  std::string id;              // the entry point's id in the manifest
  std::string path;            // the plug-in file's path, as the manifest writes it
  std::string export_name;     // the exported entry-point symbol ("export" is a C++ keyword)
  std::uint32_t abi = 0;
  Digest sha256{};  // of the plug-in file
  std::vector<manifest::RefParts> depends_on;
  bool operator==(const NativePluginEntry&) const = default;
};

struct NativeRegistry {
  std::uint32_t schema_version = 1;
  std::string install_id;
  std::string profile_id;
  std::string game_build;  // the identified build of the game executable
  Digest game_sha256{};    // of the game executable
  std::vector<NativePluginEntry> plugins;
  bool operator==(const NativeRegistry&) const = default;
};

// Whether one capability is exactly "qv6-native-v1" (letter case and blanks count).
bool provides_native_abi_v1(std::span<const std::string> capabilities);

// The registry file: compact JSON with the members in their fixed order, then one line feed.
// Fails with Validation "Native registry exceeds 1 MiB" when the file would be larger than 1 MiB.
CoreResult<std::vector<std::uint8_t>> write_native_registry_json(const NativeRegistry& registry);

// The registry as the file a deploy places: its bytes, their SHA-256 and the key
// "native-plugins-v1". More than 1 MiB fails with Validation "Native registry exceeds 1 MiB".
CoreResult<PlanGeneratedOrigin> build_native_registry_file(std::vector<std::uint8_t> bytes);

// The errors of the native entry-point checks: Validation errors without issues. `target` is the
// target written "{root}:/{path}", `mod_ref` the text "owner/slug".
CoreError native_registry_too_large_error();
CoreError native_entrypoint_names_root_error();
CoreError native_entrypoint_unowned_error();
CoreError native_entrypoint_not_deployed_error(std::string_view target);
CoreError native_entrypoint_no_sha256_error(std::string_view target);
CoreError native_entrypoint_overwritten_error(std::string_view target);
CoreError native_entrypoint_conflict_error(std::string_view target);
CoreError native_dependency_not_enabled_error(std::string_view mod_ref);

// A walk over a sorted set of positions into a deployment's version list (the manifest of each
// version, in deployment order) that yields the packages taking part in the registry's
// dependency graph.
struct NativePackageCursor {
  std::set<std::size_t>::const_iterator at;
  std::set<std::size_t>::const_iterator end;
  std::span<const manifest::Manifest* const> manifests;
};

// The owner and slug (copies) of the next position whose manifest has a native section; versions
// without one are passed over. None at the end, or at a position outside the list.
std::optional<manifest::RefParts> next_native_package_ref(NativePackageCursor& cursor);

// Every reference the cursor yields, in position order.
std::vector<manifest::RefParts> native_depends_on(const std::set<std::size_t>& positions,
                                                  std::span<const manifest::Manifest* const> manifests);

}  // namespace qv::core_types
