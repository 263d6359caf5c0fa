#pragma once
// Text forms of a game build version and of a detected build.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::core_types {

enum class BuildStatus : std::uint8_t { Known, Unknown, Prerelease };

// "known", "unknown", "prerelease".
std::string_view build_status_text(BuildStatus status);

struct DetectedBuild {
  std::optional<std::vector<std::uint32_t>> version;  // absent when the build was not identified
  BuildStatus status = BuildStatus::Unknown;
};

// What the UI shows of a detected build.
struct GameBuildState {
  std::optional<std::string> version;
  BuildStatus status = BuildStatus::Unknown;
  bool operator==(const GameBuildState&) const = default;
};

// Components in decimal joined by "." (1.0.2372.0); an empty list gives "". Also the build number
// text the native plug-in registry records (`build_number_text` to the registry's builder).
std::string build_version_text(std::span<const std::uint32_t> components);

GameBuildState format_build_version(const DetectedBuild& build);

}  // namespace qv::core_types
