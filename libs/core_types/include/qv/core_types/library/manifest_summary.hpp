#pragma once
// One message for a manifest that the validators refused, with every issue kept for the UI.

#include <vector>

#include "qv/core_types/common/error.hpp"
#include "qv/manifest/validation/validate_issue.hpp"

namespace qv::core_types {

ValidationIssue to_validation_issue(const manifest::ManifestIssue& issue);
std::vector<ValidationIssue> to_validation_issues(const manifest::IssueList& issues);

// Validation "The manifest is invalid: {}" for exactly one error, else "The manifest has {}
// problems. First: {}", naming the first error's message; the error carries the whole list.
CoreError summarize_manifest_issues(std::vector<ValidationIssue> issues);
CoreError summarize_manifest_issues(const manifest::IssueList& issues);

}  // namespace qv::core_types
