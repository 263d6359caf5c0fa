#include "qv/backend/games/launch_setup_record.hpp"

#include "qv/backend/shared/value_writers.hpp"
#include "qv/backend/studio/studio_records.hpp"

namespace qv::backend {

namespace {

json::JsonValue optional_method_value(const std::optional<core_types::LaunchMethodView>& method) {
  return method ? to_value(*method) : json::JsonValue(nullptr);
}

}  // namespace

json::JsonValue launch_setup_value(const core::LaunchSetup& setup) {
  json::Object object;
  object.insert_or_assign("installId", setup.install_id);
  object.insert_or_assign("method", optional_method_value(setup.method));
  object.insert_or_assign("program", text_or_null(setup.program));
  json::Array issues;
  issues.reserve(setup.issues.size());
  for (const auto& issue : setup.issues) {
    json::Object entry;
    entry.insert_or_assign("code", std::string(game::launch_issue_code_text(issue.code)));
    entry.insert_or_assign("message", issue.message);
    issues.emplace_back(std::move(entry));
  }
  object.insert_or_assign("issues", json::JsonValue(std::move(issues)));
  object.insert_or_assign("ready", setup.ready);
  object.insert_or_assign("directLaunch", setup.direct_launch);
  object.insert_or_assign("launcherRoot", text_or_null(setup.launcher_root));
  object.insert_or_assign("update", optional_method_value(setup.update));
  return json::JsonValue(std::move(object));
}

std::expected<LaunchSetup, AppError> reshape_launch_setup(const core::LaunchSetup& setup) {
  return reshape<LaunchSetup>(launch_setup_value(setup));
}

}  // namespace qv::backend
