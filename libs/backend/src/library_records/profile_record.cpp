#include "qv/backend/library_records/profile_record.hpp"

#include "qv/backend/studio/studio_records.hpp"
#include "qv/core_types/common/ui_json.hpp"

namespace qv::backend {

json::JsonValue profile_summary_value(const core_types::ProfileSummary& summary) {
  json::Object object;
  object.insert_or_assign("id", summary.id);
  object.insert_or_assign("name", summary.name);
  object.insert_or_assign("description", summary.description ? json::JsonValue(*summary.description) : json::JsonValue(nullptr));
  object.insert_or_assign("active", summary.active);
  object.insert_or_assign("modsCount", summary.mods_count);
  object.insert_or_assign("enabledCount", summary.enabled_count);
  object.insert_or_assign("createdAt", core_types::ui_time_text(summary.created_at));
  object.insert_or_assign("updatedAt", core_types::ui_time_text(summary.updated_at));
  return json::JsonValue(std::move(object));
}

std::expected<Profile, AppError> reshape_profile(const core_types::ProfileSummary& summary) {
  return reshape<Profile>(profile_summary_value(summary));
}

std::expected<std::vector<Profile>, AppError> reshape_profiles(const std::vector<core_types::ProfileSummary>& summaries) {
  json::Array values;
  values.reserve(summaries.size());
  for (const auto& summary : summaries) values.push_back(profile_summary_value(summary));
  return reshape<std::vector<Profile>>(json::JsonValue(std::move(values)));
}

void write_profile_json(const Profile& profile, std::string& out) {
  core_types::JsonTextObject object(out);
  manifest::manifest_json_write_string_field(object, "id", profile.id);
  manifest::manifest_json_write_string_field(object, "name", profile.name);
  manifest::manifest_json_write_nullable_field(object, "description", profile.description);
  manifest::manifest_json_write_bool_field(object, "active", profile.active);
  core_types::write_json_u64_field(object, "modsCount", profile.mods_count);
  core_types::write_json_u64_field(object, "enabledCount", profile.enabled_count);
  manifest::manifest_json_write_string_field(object, "createdAt", profile.created_at);
  manifest::manifest_json_write_string_field(object, "updatedAt", profile.updated_at);
  object.close();
}

std::string profiles_to_json(const std::vector<Profile>& profiles) {
  std::string out;
  core_types::ui_json_write_list(profiles, out, write_profile_json);
  return out;
}

}  // namespace qv::backend
