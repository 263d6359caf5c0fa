#include "qv/core_types/library/profile_view.hpp"

#include <algorithm>

namespace qv::core_types {

ProfileSummary profile_view(const StoredProfile& profile) {
  const auto enabled = std::count_if(profile.entries.begin(), profile.entries.end(),
                                     [](const ProfileEntry& entry) { return entry.enabled; });
  return ProfileSummary{profile.id,
                        profile.name,
                        profile.description,
                        profile.is_active,
                        profile.entries.size(),
                        static_cast<std::uint64_t>(enabled),
                        profile.created_at,
                        profile.updated_at};
}

}  // namespace qv::core_types
