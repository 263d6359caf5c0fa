#pragma once
// The launch settings' view of a launch method that a mod loader or launcher package declares:
// the method's own data, its options with their current values, and the fields that depend on a
// game install (left at their neutral values here).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/manifest/launch/launch_spec.hpp"
#include "qv/manifest/options/options.hpp"
#include "qv/manifest/writers/stored_records.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::core_types {

enum class LaunchCheckKind : std::uint8_t { Build, Check };
enum class LaunchCheckStatus : std::uint8_t { Passed, Failed, Warning, Unknown };

// The outcome of one compatibility check of a launch method on an install.
struct LaunchCheckResult {
  LaunchCheckKind kind = LaunchCheckKind::Check;
  std::string label;
  LaunchCheckStatus status = LaunchCheckStatus::Unknown;
  std::optional<std::string> message;

  // A JSON array of results, each an object by key ("kind", "label" and "status" required,
  // "message" missing or null for none, other keys skipped, a repeated key refused) or an array of
  // exactly its four values.
  static json::Result<std::vector<LaunchCheckResult>> read_list(const json::JsonValue& value);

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

// The eighteen members in the order of the page's record (backend::LaunchMethod, of the same name,
// made from this view's JSON value). The page record's own account calls this core record
// LaunchMethodView; the launch rules that build it call it LaunchMethod: both names stand.
struct LaunchMethod {
  std::string id;  // "owner/slug"
  std::string name;
  std::string version;
  std::string summary;
  std::vector<std::string> provides;
  std::vector<std::string> file_names;
  std::optional<std::string> url;
  manifest::LaunchSpec launch;
  std::vector<LaunchMethodOption> options;
  std::optional<bool> supports_build;
  bool selected = false;
  bool needs_confirmation = true;
  std::optional<std::string> detected_program;
  std::vector<std::string> authors;
  bool in_library = false;
  std::optional<std::string> program_label;
  std::optional<std::string> program_description;
  std::vector<LaunchCheckResult> compatibility;
  bool operator==(const LaunchMethod&) const = default;
};
// The name the page's record and its readers use for this core record.
using LaunchMethodView = LaunchMethod;

// The view of a method from its manifest and the option values chosen so far. Every view made
// here is unselected, needs confirmation and is not in the library; the install-dependent fields
// are empty. A chosen value that does not fit its option shows the option's default.
LaunchMethod describe_launch_method(const manifest::ManifestLaunchMethod& method,
                                    const manifest::OptionValues& values);

}  // namespace qv::core_types

template <>
struct qv::json::Vocabulary<qv::core_types::LaunchCheckKind> {
  static constexpr std::array<std::string_view, 2> names{"build", "check"};
};
template <>
struct qv::json::Vocabulary<qv::core_types::LaunchCheckStatus> {
  static constexpr std::array<std::string_view, 4> names{"passed", "failed", "warning", "unknown"};
};
