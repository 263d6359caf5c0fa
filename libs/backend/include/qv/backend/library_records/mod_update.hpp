#pragma once
// One update the update check found for an installed mod, as the UI receives it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "qv/backend/library_records/library_enums.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::core {
struct ModUpdate;
}

namespace qv::backend {

struct ModUpdate {
  manifest::RefParts ref;
  std::string name;
  std::optional<std::string> thumbnail_url;
  std::string from;
  std::string to;
  std::string version_id;
  std::optional<std::string> changelog_excerpt;
  bool compatible = false;
  std::uint64_t size_bytes = 0;
  std::string published_at;  // RFC 3339, UTC
  UpdateCheckPolicy policy = UpdateCheckPolicy::Notify;
  std::optional<UpdatePolicy> update_policy;
  bool code_consent = false;  // the installed version runs code: the page asks before applying
  friend bool operator==(const ModUpdate&, const ModUpdate&) = default;
};

// The core's updates written as one JSON array and read back as the UI's records, in the same
// order. A pinned mod's own policy is "never" here; a record the UI's reader refuses (a policy
// "never", which the check never gives) is INTERNAL "unexpected data shape: {}".
std::expected<std::vector<ModUpdate>, AppError> reshape_mod_updates(const std::vector<core::ModUpdate>& updates);

// Compact "[…]", keys in the record's order; "thumbnailUrl" and "changelogExcerpt" null when
// absent, "updatePolicy" only when present.
void write_mod_updates_json(const std::vector<ModUpdate>& updates, std::string& out);

}  // namespace qv::backend
