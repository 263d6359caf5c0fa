#include "qv/manifest/validation/validate_issue.hpp"

#include <utility>

namespace qv::manifest {

ManifestIssue ManifestIssue::error(std::string code, std::string path, std::string message) {
  return {IssueSeverity::error, std::move(code), std::move(path), std::move(message)};
}

ManifestIssue ManifestIssue::warning(std::string code, std::string path, std::string message) {
  return {IssueSeverity::warning, std::move(code), std::move(path), std::move(message)};
}

void push_error(IssueList& issues, std::string code, std::string path, std::string message) {
  issues.push_back(ManifestIssue::error(std::move(code), std::move(path), std::move(message)));
}

void push_warning(IssueList& issues, std::string code, std::string path, std::string message) {
  issues.push_back(ManifestIssue::warning(std::move(code), std::move(path), std::move(message)));
}

void push_issue(IssueList& issues, ManifestIssue issue) { issues.push_back(std::move(issue)); }

std::string child_pointer(std::string_view parent, std::string_view key) {
  std::string out(parent);
  out.push_back('/');
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string index_pointer(std::string_view parent, std::size_t index) {
  std::string out(parent);
  out.push_back('/');
  out += std::to_string(index);
  return out;
}

}  // namespace qv::manifest
