#include "qv/backend/install/install_plan_json.hpp"

#include <utility>

#include "qv/backend/studio/studio_records.hpp"
#include "qv/backend/shared/value_writers.hpp"
#include "qv/core/install/install_service.hpp"

namespace qv::backend {

namespace {

json::JsonValue plan_root_value(const core::PlanRoot& root) {
  json::Object o;
  o.insert_or_assign("ref", root.ref.to_string());
  o.insert_or_assign("version", root.version);
  o.insert_or_assign("versionId", root.version_id);
  return json::JsonValue(std::move(o));
}

json::JsonValue plan_item_value(const core::InstallPlanItem& item) {
  json::Object o;
  o.insert_or_assign("ref", item.ref.to_string());
  o.insert_or_assign("name", item.name);
  o.insert_or_assign("version", item.version);
  o.insert_or_assign("versionId", item.version_id);
  o.insert_or_assign("reason", json::name_of(item.reason));
  o.insert_or_assign("sizeBytes", item.size_bytes);
  o.insert_or_assign("alreadyInstalled", item.already_installed);
  o.insert_or_assign("hasCode", item.has_code);
  put_compat_field(o, item.compat);
  put_scan_status_field(o, item.scan_status);
  o.insert_or_assign("verifiedCreator", item.verified_creator ? json::JsonValue(*item.verified_creator) : json::JsonValue(nullptr));
  return json::JsonValue(std::move(o));
}

}  // namespace

json::Status read_conflict_ref_value(json::Reader& r, std::vector<RefReason>& out) { return json::read(r, out); }

json::Status read_issue_value(json::Reader& r, std::vector<core::Issue>& out) { return json::read(r, out); }

json::Status next_issue_from_values(json::Reader& element, std::vector<core::Issue>& out) {
  return read_issue_value(element, out);
}

json::JsonValue install_plan_value(const core::InstallPlan& plan) {
  json::Object o;
  o.insert_or_assign("planId", plan.plan_id);
  o.insert_or_assign("root", plan_root_value(plan.root));
  json::Array items;
  items.reserve(plan.items.size());
  for (const auto& item : plan.items) items.push_back(plan_item_value(item));
  o.insert_or_assign("items", std::move(items));
  o.insert_or_assign("totalBytes", plan.total_bytes);
  put_compat_field(o, plan.compat);
  o.insert_or_assign("requiresCodeConsent", plan.requires_code_consent);
  put_plan_conflicts_field(o, plan.conflicts);
  put_issues_field(o, plan.issues);
  return json::JsonValue(std::move(o));
}

std::expected<InstallPlan, AppError> reshape_install_plan(const core::InstallPlan& plan) {
  return reshape<InstallPlan>(install_plan_value(plan));
}

}  // namespace qv::backend
