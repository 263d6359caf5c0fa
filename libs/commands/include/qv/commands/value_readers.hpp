#pragma once
// Readers of the lists the page or the core hands over as JSON values.
#include <cstdint>
#include <optional>
#include <vector>

#include "qv/backend/crash_upload_state.hpp"
#include "qv/core/install_plan_records.hpp"
#include "qv/core/profiles.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::commands {

// The "mods" argument of profile_missing_plan and profile_missing_install: "ref" and "version"
// required, "enabled" true when absent, "options" empty when absent.
json::Result<std::vector<core::MissingMod>> read_missing_mods(const json::Value& value);
// A list of issues: "code" optional, "severity" "error" or "warning", "message".
json::Result<std::vector<core::Issue>> read_issue_value(const json::Value& value);
// "ratingDistribution": null (none) or an array of non-negative whole numbers.
json::Result<std::optional<std::vector<std::uint64_t>>> read_analytics_values(const json::Value& value);
// "pending", "sent" or "rejected", exactly.
json::Status read_crash_upload_state(json::Reader& reader, backend::CrashUploadState& out);

}  // namespace qv::commands
