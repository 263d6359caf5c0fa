#pragma once
// A profile just imported, with the mods its library lacks.
#include <expected>
#include <vector>

#include "qv/backend/library_records/missing_mod.hpp"
#include "qv/backend/library_records/profile_record.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/core/load_order/exported_profile.hpp"
#include "qv/core/load_order/profiles.hpp"
#include "qv/platform/json/reader.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

struct ImportedProfile {
  Profile profile;
  std::vector<core::MissingMod> missing;
};

// A list of {"ref", "version", "enabled", "options"} (or of the same as arrays): "ref" and
// "version" required texts, "enabled" true when absent, "options" empty when absent.
json::Result<std::vector<MissingMod>> read_missing_mods(const json::JsonValue& value);

// The code's entries the library lacks, each written as {"ref", "version", "enabled"} with
// "options" only when it has values, and read back as the library's records; INTERNAL "unexpected data
// shape: {}" when that fails.
std::expected<std::vector<core::MissingMod>, AppError> reshape_missing_mods(const std::vector<core::ExportedEntry>& entries);

}  // namespace qv::backend
