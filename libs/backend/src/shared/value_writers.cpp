#include "qv/backend/shared/value_writers.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/backend/studio/studio_records.hpp"
#include "qv/core/deploy/deploy_service.hpp"

namespace qv::backend {
namespace {

json::JsonValue severity_value(core_types::IssueSeverity severity) {
  return json::JsonValue(core_types::issue_severity_text(severity));
}

json::JsonValue issue_value(std::optional<core_types::IssueCode> code, core_types::IssueSeverity severity,
                        const std::string& message) {
  json::Object entry;
  if (code) entry.insert_or_assign("code", core_types::issue_code_text(*code));
  entry.insert_or_assign("severity", severity_value(severity));
  entry.insert_or_assign("message", message);
  return json::JsonValue(std::move(entry));
}

// `items` as an array, each the value `to_value` makes of it.
template <class Item, class ToValue>
json::Array array_of(const std::vector<Item>& items, ToValue&& to_value) {
  json::Array out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(to_value(item));
  return out;
}

}  // namespace

json::JsonValue field_errors_to_json(const std::vector<PackageIssue>& issues) {
  return json::JsonValue(array_of(issues, [](const PackageIssue& issue) {
    json::Object object;
    object.insert_or_assign("severity", severity_value(issue.severity));
    object.insert_or_assign("path", issue.path);
    object.insert_or_assign("message", issue.message);
    if (issue.code) object.insert_or_assign("code", *issue.code);
    return json::JsonValue(std::move(object));
  }));
}

json::JsonValue member_role_to_json(MemberRole role) { return json::JsonValue(json::name_of(role)); }

json::JsonValue visibility_to_json(CollectionVisibility visibility) { return json::JsonValue(visibility_name(visibility)); }

json::JsonValue release_channel_to_json(ReleaseChannel channel) { return json::JsonValue(channel.text()); }

json::JsonValue text_or_null(const std::optional<std::string>& text) { return text ? json::JsonValue(*text) : json::JsonValue(nullptr); }

json::JsonValue game_build_to_json(const core_types::GameBuildState& build) {
  json::Object object;
  object.insert_or_assign("version", text_or_null(build.version));
  object.insert_or_assign("status", core_types::build_status_text(build.status));
  return json::JsonValue(std::move(object));
}

void put_visibility_field(json::Object& object, std::optional<ProjectVisibility> visibility) {
  object.insert_or_assign("visibility",
                          visibility ? json::JsonValue(listing_status_name(*visibility)) : json::JsonValue(nullptr));
}

void put_validation_field(json::Object& object, const std::vector<VersionValidationIssue>& issues) {
  object.insert_or_assign("validation", array_of(issues, [](const VersionValidationIssue& issue) {
                            json::Object entry;
                            entry.insert_or_assign("severity", core_types::issue_severity_text(issue.severity));
                            entry.insert_or_assign("path", issue.path);
                            entry.insert_or_assign("message", issue.message);
                            return json::JsonValue(std::move(entry));
                          }));
}

void put_plan_conflicts_field(json::Object& object, const std::vector<core::RefReason>& conflicts) {
  object.insert_or_assign("conflicts", array_of(conflicts, [](const core::RefReason& conflict) {
                            json::Object entry;
                            entry.insert_or_assign("ref", conflict.ref);
                            entry.insert_or_assign("reason", conflict.reason);
                            return json::JsonValue(std::move(entry));
                          }));
}

void put_issues_field(json::Object& object, const std::vector<core::Issue>& issues) {
  object.insert_or_assign("issues", array_of(issues, [](const core::Issue& issue) {
                            return issue_value(issue.code, issue.severity, issue.message);
                          }));
}

void put_issues_field(json::Object& object, const std::vector<core_types::DeployIssue>& issues) {
  object.insert_or_assign("issues", array_of(issues, [](const core_types::DeployIssue& issue) {
                            return issue_value(issue.kind, issue.severity, issue.message);
                          }));
}

void put_compat_field(json::Object& object, core::CompatStatus compat) {
  object.insert_or_assign("compat", json::name_of(compat));
}

void put_scan_status_field(json::Object& object, std::optional<manifest::ScanStatus> scan) {
  object.insert_or_assign("scanStatus", scan ? json::JsonValue(manifest::name_of(*scan)) : json::JsonValue(nullptr));
}

std::string_view visibility_name(CollectionVisibility visibility) {
  static constexpr std::array<std::string_view, 3> names = {"public", "unlisted", "private"};
  return names[static_cast<std::size_t>(visibility)];
}

}  // namespace qv::backend
