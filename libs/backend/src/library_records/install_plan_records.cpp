#include "qv/backend/library_records/install_plan_records.hpp"

#include "qv/backend/library_records/library_answers.hpp"
#include "qv/core_types/common/ui_json.hpp"

namespace qv::backend {


void write_install_plan_item(const InstallPlanItem& item, std::string& out) {
  JsonTextObject object(out);
  manifest::manifest_json_write_string_field(object, "ref", item.ref);
  manifest::manifest_json_write_string_field(object, "name", item.name);
  manifest::manifest_json_write_string_field(object, "version", item.version);
  manifest::manifest_json_write_string_field(object, "versionId", item.version_id);
  manifest::manifest_json_write_string_field(object, "reason", json::name_of(item.reason));
  core_types::write_json_u64_field(object, "sizeBytes", item.size_bytes);
  manifest::manifest_json_write_bool_field(object, "alreadyInstalled", item.already_installed);
  manifest::manifest_json_write_bool_field(object, "hasCode", item.has_code);
  write_compat_field(object, item.compat);
  write_scan_status_field(object, item.scan_status);
  write_optional_bool_field(object, "verifiedCreator", item.verified_creator);
  object.close();
}

void write_plan_root(const PlanRoot& root, std::string& out) {
  JsonTextObject object(out);
  manifest::manifest_json_write_string_field(object, "ref", root.ref);
  manifest::manifest_json_write_string_field(object, "version", root.version);
  manifest::manifest_json_write_string_field(object, "versionId", root.version_id);
  object.close();
}

void write_plan_conflicts_field(JsonTextObject& plan, const std::vector<PlanConflict>& conflicts) {
  manifest::manifest_json_write_field_key(plan, "conflicts");
  plan.out() += ':';
  core_types::ui_json_write_list(conflicts, plan.out(), [](const PlanConflict& conflict, std::string& text) {
    JsonTextObject object(text);
    manifest::manifest_json_write_string_field(object, "ref", conflict.ref);
    manifest::manifest_json_write_string_field(object, "reason", conflict.reason);
    object.close();
  });
}

}  // namespace qv::backend
