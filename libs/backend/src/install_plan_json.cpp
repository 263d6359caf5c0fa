#include "qv/backend/install_plan_json.hpp"

#include "qv/backend/studio_records.hpp"
#include "qv/core/install_service.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::backend {

json::Status read_conflict_ref_value(json::Reader& r, std::vector<PlanConflict>& out) { return json::read(r, out); }

json::Status read_issue_value(json::Reader& r, std::vector<core::Issue>& out) { return json::read(r, out); }

std::expected<InstallPlan, AppError> reshape_install_plan(const core::InstallPlan& plan) {
  auto value = json::parse(core::install_plan_json(plan));
  if (!value) return std::unexpected(unexpected_data_shape(value.error()));
  return reshape<InstallPlan>(*value);
}

}  // namespace qv::backend
