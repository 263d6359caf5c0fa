#pragma once
// One row of the revoked-versions list as the UI receives it: an installed version that a
// revocation in force applies to, or a withdrawn revocation's notice still to be shown. The two
// are told apart by "withdrawnAt", which only a notice has.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/core_types/web/revocation_records.hpp"
#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::core {
struct RevokedMod;
}

namespace qv::backend {

struct RevokedMod {
  manifest::RefParts ref;
  std::string name;
  std::string version;
  std::string version_id;
  std::string reason;
  core_types::RevocationSeverity severity = core_types::RevocationSeverity::Critical;
  std::string revoked_at;
  bool enabled = false;
  std::optional<std::string> withdrawn_at;
  friend bool operator==(const RevokedMod&, const RevokedMod&) = default;
};

// The core's rows written as one JSON array and read back as the UI's rows, in the same order:
// the eight members but "withdrawnAt" are required, that one is only written when the row has it.
// A row that does not read back is INTERNAL "unexpected data shape: {}".
std::expected<std::vector<RevokedMod>, AppError> reshape_revoked_mods(const std::vector<core::RevokedMod>& rows);

// Compact "[…]", keys in the record's order, "withdrawnAt" left out when the row has none.
void write_revoked_mods_json(const std::vector<RevokedMod>& rows, std::string& out);

}  // namespace qv::backend
