#pragma once
// The whole-manifest validator: walks "quorvel.json" as a generic JSON value, section by section in a
// fixed order, and appends an issue for every finding.
#include <array>
#include <optional>
#include <string>

#include "qv/manifest/validation/validate_issue.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/manifest/vocabulary.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::manifest {

// What one run of the validator works on; the caller creates it empty and reads the issues.
struct ValidationState {
  IssueList issues;
  // The pointer of the first place that puts something into the `launcher:` root.
  std::optional<std::string> launcher_use_pointer;
  // A dependency that is not optional names a `launcher:` capability.
  bool has_required_launcher_dependency = false;
  // Worked out by the identity sections for the later ones: none when absent or invalid.
  std::optional<RefParts> own_id;
  std::optional<PackageKind> kind;
};

// The 23 top-level keys, in declaration order.
extern const std::array<std::string_view, 23> kManifestTopLevelKeys;

// Runs the sections in order. It ends early only when the root is not an object or
// `schemaVersion` names an unsupported version.
void validate_manifest_value(ValidationState& state, const json::JsonValue& manifest);

}  // namespace qv::manifest
