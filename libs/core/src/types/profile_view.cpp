#include "qv/core/profile_view.hpp"

#include <algorithm>

#include "qv/core/ui_json.hpp"

namespace qv::core {

Profile profile_view(const StoredProfile& profile) {
  const auto enabled = std::count_if(profile.entries.begin(), profile.entries.end(),
                                     [](const ProfileEntry& entry) { return entry.enabled; });
  return Profile{profile.id,
                 profile.name,
                 profile.description,
                 profile.is_active,
                 profile.entries.size(),
                 static_cast<std::uint64_t>(enabled),
                 profile.created_at,
                 profile.updated_at};
}

void write_profile_json(const Profile& profile, std::string& out) {
  JsonTextObject object(out);
  manifest::manifest_json_write_string_field(object, "id", profile.id);
  manifest::manifest_json_write_string_field(object, "name", profile.name);
  manifest::manifest_json_write_nullable_field(object, "description", profile.description);
  manifest::manifest_json_write_bool_field(object, "active", profile.active);
  ui_json_write_u64_field(object, "modsCount", profile.mods_count);
  ui_json_write_u64_field(object, "enabledCount", profile.enabled_count);
  ui_json_write_time_field(object, "createdAt", profile.created_at);
  ui_json_write_time_field(object, "updatedAt", profile.updated_at);
  object.close();
}

void write_profiles_json(const std::vector<Profile>& profiles, std::string& out) {
  ui_json_write_list(profiles, out, write_profile_json);
}

}  // namespace qv::core
