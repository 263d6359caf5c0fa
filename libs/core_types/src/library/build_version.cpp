#include "qv/core_types/library/build_version.hpp"

#include <fmt/format.h>

namespace qv::core_types {

std::string_view build_status_text(BuildStatus status) {
  switch (status) {
    case BuildStatus::Known: return "known";
    case BuildStatus::Unknown: return "unknown";
    case BuildStatus::Prerelease: return "prerelease";
  }
  return "unknown";
}

std::string build_version_text(std::span<const std::uint32_t> components) {
  return fmt::format("{}", fmt::join(components, "."));
}

GameBuildState format_build_version(const DetectedBuild& build) {
  GameBuildState state;
  state.status = build.status;
  if (build.version) state.version = build_version_text(*build.version);
  return state;
}

}  // namespace qv::core_types
