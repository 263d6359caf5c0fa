#pragma once
// The studio's package check: which file of the creator's folder goes where in the package, the
// manifest text the package carries, and every issue in the way.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qv/backend/studio/studio_folder.hpp"
#include "qv/backend/studio/studio_package_records.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

struct PlannedFile {
  std::string archive_path;  // "content/<root>/<path below the root>"
  std::string source;        // the listing path
  std::uint64_t size = 0;
  std::size_t mapping = 0;  // position of the mapping that placed it
  friend bool operator==(const PlannedFile&, const PlannedFile&) = default;
};

struct PackagePlan {
  std::vector<PlannedFile> files;    // mapping order, then listing order
  std::vector<PackageIssue> issues;  // errors first, then warnings
  std::optional<std::string> manifest_text;  // none when the manifest is not a JSON object
};

// At most 10 conflicts get an issue each; the rest are counted in one issue on "mapping".
inline constexpr std::size_t kPlanConflictIssues = 10;

// A manifest object whose "kind" is the text "launcher": a package without files.
bool is_launch_method(const json::JsonValue& manifest);

// The field rules of the studio's manifest form: id, name, version, kind, then summary (a warning).
std::vector<PackageIssue> check_manifest_fields(const json::JsonValue& manifest);

// Plans the package from the listing, the mappings and the manifest; with a creator handle the
// manifest's id must start with it. Never fails: everything found is an issue.
PackagePlan plan_package_files(std::span<const FolderEntry> listing, std::span<const RootMapping> mappings,
                               const json::JsonValue& manifest, const std::optional<std::string>& handle);

}  // namespace qv::backend
