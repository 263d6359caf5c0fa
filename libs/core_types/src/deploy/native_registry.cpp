#include "qv/core_types/deploy/native_registry.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/platform/crypto/sha256.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::core_types {

namespace {

// `"key":` after the opening brace or a comma.
void key(std::string_view name, std::string& out) {
  if (out.back() != '{') out += ',';
  json::write_string(name, out);
  out += ':';
}

void string_member(std::string_view name, std::string_view value, std::string& out) {
  key(name, out);
  json::write_string(value, out);
}

void ref_text(const manifest::RefParts& ref, std::string& out) {
  json::write_string(fmt::format("{}/{}", ref.owner, ref.slug), out);
}

void write_plugin(const NativePluginEntry& entry, std::string& out) {
  out += '{';
  key("package", out);
  ref_text(entry.package, out);
  string_member("version", entry.version, out);
  string_member("id", entry.id, out);
  string_member("path", entry.path, out);
  string_member("export", entry.export_name, out);
  key("abi", out);
  json::write_unsigned(entry.abi, out);
  string_member("sha256", digest_hex(entry.sha256), out);
  key("dependsOn", out);
  out += '[';
  for (std::size_t i = 0; i < entry.depends_on.size(); ++i) {
    if (i > 0) out += ',';
    ref_text(entry.depends_on[i], out);
  }
  out += "]}";
}

}  // namespace

bool provides_native_abi_v1(std::span<const std::string> capabilities) {
  return std::ranges::any_of(capabilities, [](const std::string& c) { return c == kNativeAbiV1Capability; });
}

CoreResult<std::vector<std::uint8_t>> write_native_registry_json(const NativeRegistry& registry) {
  std::string out = "{";
  key("schemaVersion", out);
  json::write_unsigned(registry.schema_version, out);
  string_member("installId", registry.install_id, out);
  string_member("profileId", registry.profile_id, out);
  key("game", out);
  out += '{';
  string_member("sha256", digest_hex(registry.game_sha256), out);
  string_member("build", registry.game_build, out);
  out += '}';
  key("plugins", out);
  out += '[';
  for (std::size_t i = 0; i < registry.plugins.size(); ++i) {
    if (i > 0) out += ',';
    write_plugin(registry.plugins[i], out);
  }
  out += "]}";
  // The file with its line feed may be 1 MiB at most.
  if (out.size() >= kNativeRegistryMaxBytes) return std::unexpected(native_registry_too_large_error());
  out += '\n';
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

CoreResult<PlanGeneratedOrigin> build_native_registry_file(std::vector<std::uint8_t> bytes) {
  if (bytes.size() > kNativeRegistryMaxBytes) return std::unexpected(native_registry_too_large_error());
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const Digest sha256 = platform::sha256(view);
  return PlanGeneratedOrigin{std::string(kNativeRegistryFileKey), std::move(bytes), sha256};
}

CoreError native_registry_too_large_error() { return CoreError::validation("Native registry exceeds 1 MiB"); }

CoreError native_entrypoint_names_root_error() {
  return CoreError::validation("Native entrypoint names a root, not a file");
}

CoreError native_entrypoint_unowned_error() {
  return CoreError::validation("A native entrypoint must be owned by an enabled package");
}

CoreError native_entrypoint_not_deployed_error(std::string_view target) {
  return CoreError::validation(fmt::format("Native entrypoint is not deployed: {}", target));
}

CoreError native_entrypoint_no_sha256_error(std::string_view target) {
  return CoreError::validation(fmt::format("Native entrypoint has no verified SHA-256: {}", target));
}

CoreError native_entrypoint_overwritten_error(std::string_view target) {
  return CoreError::validation(fmt::format("Native entrypoint is overwritten by another package: {}", target));
}

CoreError native_entrypoint_conflict_error(std::string_view target) {
  return CoreError::validation(fmt::format("Native entrypoint has a deployment conflict: {}", target));
}

CoreError native_dependency_not_enabled_error(std::string_view mod_ref) {
  return CoreError::validation(fmt::format("Native registry dependency is not enabled: {}", mod_ref));
}

std::optional<manifest::RefParts> next_native_package_ref(NativePackageCursor& cursor) {
  while (cursor.at != cursor.end) {
    const std::size_t position = *cursor.at++;
    if (position >= cursor.manifests.size()) continue;
    const manifest::Manifest* m = cursor.manifests[position];
    if (m != nullptr && m->native) return m->id;
  }
  return std::nullopt;
}

std::vector<manifest::RefParts> native_depends_on(const std::set<std::size_t>& positions,
                                                  std::span<const manifest::Manifest* const> manifests) {
  std::vector<manifest::RefParts> refs;
  NativePackageCursor cursor{positions.begin(), positions.end(), manifests};
  while (auto ref = next_native_package_ref(cursor)) refs.push_back(std::move(*ref));
  return refs;
}

}  // namespace qv::core_types
