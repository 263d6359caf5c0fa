#pragma once
// The install plan the page confirms before anything is installed.
#include <cstdint>
#include <string>
#include <vector>

#include "qv/backend/library_records/install_plan_records.hpp"
#include "qv/core/install/install_plan_records.hpp"

namespace qv::backend {

struct InstallPlan {
  std::string plan_id;
  PlanRoot root;
  std::vector<InstallPlanItem> items;
  std::uint64_t total_bytes = 0;
  CompatStatus compat = CompatStatus::Unknown;
  bool requires_code_consent = false;
  std::vector<PlanConflict> conflicts;
  std::vector<core::Issue> issues;
};

}  // namespace qv::backend
