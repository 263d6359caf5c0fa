#include "qv/backend/install_plan_json.hpp"

#include "qv/backend/studio_records.hpp"
#include "qv/core/install_service.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::backend {

std::expected<InstallPlan, AppError> reshape_install_plan(const core::InstallPlan& plan) {
  auto value = json::parse(core::install_plan_json(plan));
  if (!value) return std::unexpected(unexpected_data_shape(value.error()));
  return reshape<InstallPlan>(*value);
}

}  // namespace qv::backend
