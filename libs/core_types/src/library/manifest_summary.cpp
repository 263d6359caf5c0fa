#include "qv/core_types/library/manifest_summary.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace qv::core_types {

ValidationIssue to_validation_issue(const manifest::ManifestIssue& issue) {
  return ValidationIssue{issue.code, issue.path, issue.message,
                         issue.is_error() ? IssueSeverity::Error : IssueSeverity::Warning};
}

std::vector<ValidationIssue> to_validation_issues(const manifest::IssueList& issues) {
  std::vector<ValidationIssue> out;
  out.reserve(issues.size());
  for (const auto& issue : issues) out.push_back(to_validation_issue(issue));
  return out;
}

CoreError summarize_manifest_issues(std::vector<ValidationIssue> issues) {
  const auto is_error = [](const ValidationIssue& i) { return i.severity == IssueSeverity::Error; };
  const auto errors = std::count_if(issues.begin(), issues.end(), is_error);
  const auto first = std::find_if(issues.begin(), issues.end(), is_error);
  const std::string first_message = first == issues.end() ? std::string() : first->message;
  std::string message = errors == 1 ? fmt::format("The manifest is invalid: {}", first_message)
                                    : fmt::format("The manifest has {} problems. First: {}", errors, first_message);
  return CoreError::validation(std::move(message), std::move(issues));
}

CoreError summarize_manifest_issues(const manifest::IssueList& issues) {
  return summarize_manifest_issues(to_validation_issues(issues));
}

}  // namespace qv::core_types
