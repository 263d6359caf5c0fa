#include "qv/backend/install_plan_reshape.hpp"

#include "qv/platform/json/parse.hpp"

namespace qv::backend {

namespace {

std::unexpected<AppError> shape_error(const std::string& reason) {
  return std::unexpected(AppError{ErrorCode::Internal, "unexpected data shape: " + reason, std::nullopt});
}

}  // namespace

std::expected<InstallPlan, AppError> reshape_install_plan(const core::InstallPlan& plan) {
  auto value = json::parse(core::install_plan_json(plan));
  if (!value) return shape_error(value.error().to_string());
  const json::Value* root_value = value->find("root");
  const json::Value* items_value = value->find("items");
  const json::Value* compat_value = value->find("compat");
  if (root_value == nullptr || items_value == nullptr || compat_value == nullptr) {
    return shape_error("the plan lacks its root, items or compatibility");
  }
  auto root = read_plan_root(*root_value);
  if (!root) return shape_error(root.error().to_string());
  auto items = read_install_plan_items(*items_value);
  if (!items) return shape_error(items.error().to_string());
  auto compat = read_compat_status(*compat_value);
  if (!compat) return shape_error(compat.error().to_string());

  InstallPlan out;
  out.plan_id = plan.plan_id;
  out.root = std::move(*root);
  out.items = std::move(*items);
  out.total_bytes = plan.total_bytes;
  out.compat = *compat;
  out.requires_code_consent = plan.requires_code_consent;
  for (const auto& conflict : plan.conflicts) out.conflicts.push_back(RefReason{conflict.ref, conflict.reason});
  out.issues = plan.issues;
  return out;
}

}  // namespace qv::backend
