#pragma once
// Readers of the lists the page or the core hands over as JSON values.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "qv/archive/legacy.hpp"
#include "qv/backend/crash_upload_state.hpp"
#include "qv/backend/library_records/install_plan_records.hpp"
#include "qv/core/load_order_contradictions.hpp"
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
// A record read in its array form, one element after the other: the element at `next` read with
// read_issue_value, `next` moved past it; none when no element is left.
json::Result<std::optional<std::vector<core::Issue>>> next_issue_from_values(const json::Array& values,
                                                                             std::size_t& next);
// A list of {"ref", "reason"}, both required.
json::Result<std::vector<backend::RefReason>> read_conflict_ref_value(const json::Value& value);
// A list of {"severity", "message", "refs"}, all required.
json::Result<std::vector<core::LoadOrderIssue>> read_order_issue_value(const json::Value& value);
// The "mapping" argument of wizard_commit, studio_validate and studio_build_package: a list of
// {"from", "to"}, both required.
json::Result<std::vector<archive::RootMapping>> read_root_mappings(const json::Value& value);
// "ratingDistribution": null (none) or an array of non-negative whole numbers.
json::Result<std::optional<std::vector<std::uint64_t>>> read_analytics_values(const json::Value& value);
// "pending", "sent" or "rejected", exactly.
json::Status read_crash_upload_state(json::Reader& reader, backend::CrashUploadState& out);

}  // namespace qv::commands
