#pragma once
// One finding of the deploy planner or of the checks before a start: what it says, which mods it
// concerns, the target it is about and whether it blocks. An issue of severity error blocks the
// deploy (or the start); warnings are only shown.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/core_types/common/error.hpp"
#include "qv/core_types/common/folded_text.hpp"
#include "qv/core_types/deploy/issue_code.hpp"
#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::core_types {

struct DeployPlanIssue {
  std::string message;
  std::vector<manifest::RefParts> mods;  // the mods the issue is about, both sides of a conflict
  std::optional<FoldedText> target;
  IssueSeverity severity = IssueSeverity::Error;
  IssueCode kind = IssueCode::NativeMigrationRequired;
  bool operator==(const DeployPlanIssue&) const = default;
};
// The name the deploy orchestration gives the issue of a plan.
using PlanIssue = DeployPlanIssue;

}  // namespace qv::core_types
