#pragma once
// The launch set-up's blockers as the UI receives them.

#include <string>
#include <vector>

#include "qv/game/launch_types.hpp"

namespace qv::core {

// {"code":"checkFailed","message":"..."}, compact.
void write_launch_issue_json(const game::LaunchIssue& issue, std::string& out);
void write_launch_issues_json(const std::vector<game::LaunchIssue>& issues, std::string& out);

}  // namespace qv::core
