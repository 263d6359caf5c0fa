#include "qv/core/games/launch_issue_json.hpp"

#include "qv/core_types/common/ui_json.hpp"

namespace qv::core {

using namespace qv::core_types;

void write_launch_issue_json(const game::LaunchIssue& issue, std::string& out) {
  JsonTextObject object(out);
  manifest::manifest_json_write_string_field(object, "code", game::launch_issue_code_text(issue.code));
  manifest::manifest_json_write_string_field(object, "message", issue.message);
  object.close();
}

void write_launch_issues_json(const std::vector<game::LaunchIssue>& issues, std::string& out) {
  ui_json_write_list(issues, out, write_launch_issue_json);
}

}  // namespace qv::core
