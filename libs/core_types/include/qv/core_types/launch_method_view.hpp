#pragma once
// The launch settings' view of a launch method that a mod loader or launcher package declares:
// the method's own data, its options with their current values, and the fields that depend on a
// game install (left at their neutral values here).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/manifest/launch_spec.hpp"
#include "qv/manifest/options.hpp"
#include "qv/manifest/stored_records.hpp"

namespace qv::core_types {

enum class LaunchCheckKind : std::uint8_t { Build, Check };
enum class LaunchCheckStatus : std::uint8_t { Passed, Failed, Warning, Unknown };

// The outcome of one compatibility check of a launch method on an install.
struct LaunchCheckResult {
  LaunchCheckKind kind = LaunchCheckKind::Check;
  std::string label;
  LaunchCheckStatus status = LaunchCheckStatus::Unknown;
  std::optional<std::string> message;
  bool operator==(const LaunchCheckResult&) const = default;
};

struct LaunchMethodChoice {
  std::string value;
  std::string label;
  std::optional<std::string> description;
  bool operator==(const LaunchMethodChoice&) const = default;
};

// One option of a launch method with the value it has now.
struct LaunchMethodOption {
  std::string id;
  std::string type;  // "toggle", "choice" or "multi"
  std::string label;
  std::optional<std::string> description;
  std::optional<std::vector<LaunchMethodChoice>> choices;  // none for a toggle
  manifest::OptionValue value;
  bool operator==(const LaunchMethodOption&) const = default;
};

struct LaunchMethod {
  std::string id;  // "owner/slug"
  std::string name;
  std::string version;
  std::string summary;
  std::vector<std::string> provides;
  std::vector<std::string> file_names;
  std::optional<std::string> url;
  manifest::LaunchSpec launch;
  std::optional<bool> supports_build;
  bool selected = false;
  bool needs_confirmation = true;
  std::optional<std::string> detected_program;
  std::vector<std::string> authors;
  bool in_library = false;
  std::optional<std::string> program_label;
  std::optional<std::string> program_description;
  std::vector<LaunchMethodOption> options;
  std::vector<LaunchCheckResult> compatibility;
  bool operator==(const LaunchMethod&) const = default;
};

// The view of a method from its manifest and the option values chosen so far. Every view made
// here is unselected, needs confirmation and is not in the library; the install-dependent fields
// are empty. A chosen value that does not fit its option shows the option's default.
LaunchMethod describe_launch_method(const manifest::ManifestLaunchMethod& method,
                                    const manifest::OptionValues& values);

}  // namespace qv::core_types
