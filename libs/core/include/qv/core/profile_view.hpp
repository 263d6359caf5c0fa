#pragma once
// A stored profile as the UI sees it: identity, name, active flag, counts and times.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/core/library_records.hpp"
#include "qv/platform/time.hpp"

namespace qv::core {

struct Profile {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  bool active = false;
  std::uint64_t mods_count = 0;
  std::uint64_t enabled_count = 0;
  platform::TimePoint created_at{};
  platform::TimePoint updated_at{};
  bool operator==(const Profile&) const = default;
};

Profile profile_view(const StoredProfile& profile);

// {"id","name","description" (null when none),"active","modsCount","enabledCount","createdAt",
// "updatedAt"}, compact, keys in this order.
void write_profile_json(const Profile& profile, std::string& out);
void write_profiles_json(const std::vector<Profile>& profiles, std::string& out);

}  // namespace qv::core
