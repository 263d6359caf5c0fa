#include "qv/core_types/library/build_identity.hpp"

#include "qv/manifest/versions/game_build.hpp"

namespace qv::core_types {

bool build_parts_equal(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
  return manifest::compare_build_components(a, b) == 0;
}

bool build_versions_match(const std::optional<std::vector<std::uint32_t>>& a,
                          const std::optional<std::vector<std::uint32_t>>& b) {
  if (!a || !b) return !a && !b;
  return build_parts_equal(*a, *b);
}

bool same_build(const BuildIdentity& a, const BuildIdentity& b) {
  return build_versions_match(a.version, b.version) && a.exe_sha256 == b.exe_sha256 && a.status == b.status;
}

GameBuildState build_state(const BuildIdentity& build) {
  return format_build_version(DetectedBuild{build.version, build.status});
}

BuildIdentity build_of(const StoredInstall& install) {
  BuildIdentity build;
  if (install.build_version) build.version = install.build_version->components();
  build.exe_sha256 = install.exe_hash;
  build.status = install.build_status;
  return build;
}

std::optional<manifest::BuildVersion> to_stored_build_version(const std::optional<std::vector<std::uint32_t>>& parts) {
  if (!parts) return std::nullopt;
  auto version = manifest::build_version_from_parts(*parts);
  if (!version) return std::nullopt;
  return std::move(*version);
}

void put_build(StoredInstall& install, const BuildIdentity& build) {
  install.build_version = to_stored_build_version(build.version);
  install.exe_hash = build.exe_sha256;
  install.build_status = build.status;
}

}  // namespace qv::core_types
