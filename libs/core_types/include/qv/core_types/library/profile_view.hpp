#pragma once
// What the core tells of a stored profile: identity, name, active flag, counts and times.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/core_types/library/library_records.hpp"
#include "qv/platform/time.hpp"

namespace qv::core_types {

struct ProfileSummary {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  bool active = false;
  std::uint64_t mods_count = 0;
  std::uint64_t enabled_count = 0;
  platform::TimePoint created_at{};
  platform::TimePoint updated_at{};
  bool operator==(const ProfileSummary&) const = default;
};

ProfileSummary profile_view(const StoredProfile& profile);

}  // namespace qv::core_types
