#include "qv/backend/library_records/load_order.hpp"

#include <utility>

namespace qv::backend {

json::JsonValue order_issues_to_value(const std::vector<core::LoadOrderIssue>& issues) {
  json::Array out;
  out.reserve(issues.size());
  for (const auto& issue : issues) {
    json::Array refs;
    refs.reserve(issue.refs.size());
    for (const auto& ref : issue.refs) refs.emplace_back(ref.to_string());
    json::Object o;
    o.insert_or_assign("severity", issue.severity == core::LoadOrderIssueSeverity::Warning ? "warning" : "error");
    o.insert_or_assign("message", issue.message);
    o.insert_or_assign("refs", std::move(refs));
    out.emplace_back(std::move(o));
  }
  return json::JsonValue(std::move(out));
}

json::Result<std::vector<LoadOrderIssue>> read_order_issue_value(const json::JsonValue& value) {
  return json::from_value<std::vector<LoadOrderIssue>>(value);
}

json::Status read_load_order_entries_member(json::Reader& reader, std::vector<LoadOrderEntry>& out) {
  out.clear();
  return reader.read_sequence("a sequence", [&](json::Reader& element) -> json::Status {
    auto held = element.read_value();
    if (!held) return std::unexpected(std::move(held.error()));
    auto entry = LoadOrderEntry::deserialize(*held);
    if (!entry) return std::unexpected(std::move(entry.error()));
    out.push_back(std::move(*entry));
    return {};
  });
}

json::Status read_load_order_issues_member(json::Reader& reader, std::vector<LoadOrderIssue>& out) {
  auto value = reader.read_value();
  if (!value) return std::unexpected(std::move(value.error()));
  auto issues = read_order_issue_value(*value);
  if (!issues) return std::unexpected(std::move(issues.error()));
  out = std::move(*issues);
  return {};
}

}  // namespace qv::backend
