#pragma once
// One update the update check found for an installed mod.
#include <cstdint>
#include <optional>
#include <string>
#include "qv/backend/library_records/library_enums.hpp"
#include "qv/manifest/mod_ref.hpp"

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
};

}  // namespace qv::backend
