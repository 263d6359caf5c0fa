#pragma once
// The check of one entry of a manifest's "dependencies" or "conflicts" list.
#include <optional>
#include <string_view>

#include "qv/manifest/validation/validate_issue.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/manifest/versions/version_range.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::manifest {

struct DependencyEntry {
  std::optional<DependencyId> id;
  std::optional<VersionRequirement> version;
};

// Reads "id" and "version" of the entry object at `pointer`, appending "field.required",
// "field.type", "package_id.invalid", "self_reference" and "range.invalid" issues; both members
// are checked whatever happens to the other. `own_id` is the package's own reference (null when
// the manifest's own id is invalid); `noun` is "dependency" or "conflict".
DependencyEntry check_dependency_entry(IssueList& issues, const json::Object& entry, std::string_view pointer,
                                       const RefParts* own_id, std::string_view noun);

}  // namespace qv::manifest
