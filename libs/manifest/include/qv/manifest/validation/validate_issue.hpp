#pragma once
// Findings of the manifest checks: one issue per finding, in one ordered list, each naming its place
// in the manifest by a JSON Pointer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qv/platform/json/value.hpp"

namespace qv::manifest {

enum class IssueSeverity : std::uint8_t { error, warning };

struct ManifestIssue {
  IssueSeverity severity = IssueSeverity::error;
  std::string code;     // "field.type", "install.duplicate_rule", "duplicate", ...
  std::string path;     // a JSON Pointer into the manifest ("" is the whole document), or a package path
  std::string message;  // one sentence for the user

  static ManifestIssue error(std::string code, std::string path, std::string message);
  static ManifestIssue warning(std::string code, std::string path, std::string message);

  [[nodiscard]] bool is_error() const noexcept { return severity == IssueSeverity::error; }

  friend bool operator==(const ManifestIssue&, const ManifestIssue&) = default;
};

using IssueList = std::vector<ManifestIssue>;

void push_error(IssueList& issues, std::string code, std::string path, std::string message);
void push_warning(IssueList& issues, std::string code, std::string path, std::string message);
void push_issue(IssueList& issues, ManifestIssue issue);

// The pointer of a member: "~" becomes "~0", then "/" becomes "~1", after the parent and a "/".
std::string child_pointer(std::string_view parent, std::string_view key);
// The pointer of an array element: the parent, "/", the index in decimal.
std::string index_pointer(std::string_view parent, std::size_t index);

}  // namespace qv::manifest
