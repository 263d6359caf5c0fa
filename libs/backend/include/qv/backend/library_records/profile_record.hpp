#pragma once
// A profile as the page sees it: identity, name, description, the active flag, its two counts
// and its two times as text. It is made from the core's summary through the summary's JSON value
// and this record's reader (`reshape_profile`), so a summary the record cannot hold (a count past
// 32 bits) is INTERNAL "unexpected data shape: {}" instead of a wrong number.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/core_types/library/profile_view.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

struct Profile {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  bool active = false;
  std::uint32_t mods_count = 0;
  std::uint32_t enabled_count = 0;
  std::string created_at;  // RFC 3339 in UTC
  std::string updated_at;
  friend bool operator==(const Profile&, const Profile&) = default;
};

// The summary under the record's keys: "description" null when none, the times as text.
json::JsonValue profile_summary_value(const core_types::ProfileSummary& summary);

std::expected<Profile, AppError> reshape_profile(const core_types::ProfileSummary& summary);
// The whole list in one value; the first element that does not read fails it.
std::expected<std::vector<Profile>, AppError> reshape_profiles(const std::vector<core_types::ProfileSummary>& summaries);

// {"id","name","description" (null when none),"active","modsCount","enabledCount","createdAt",
// "updatedAt"}, compact, keys in this order; a list as an array of them.
void write_profile_json(const Profile& profile, std::string& out);
std::string profiles_to_json(const std::vector<Profile>& profiles);

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::Profile> {
  using R = qv::backend::Profile;
  static constexpr std::string_view name = "Profile";
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("description", &R::description),
      json::field("active", &R::active),
      json::field("modsCount", &R::mods_count),
      json::field("enabledCount", &R::enabled_count),
      json::field("createdAt", &R::created_at),
      json::field("updatedAt", &R::updated_at),
  };
};
