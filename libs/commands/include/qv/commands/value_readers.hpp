#pragma once
// Readers of the lists the page hands over as JSON values.
#include <vector>

#include "qv/core/profiles.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::commands {

// The "mods" argument of profile_missing_plan and profile_missing_install: "ref" and "version"
// required, "enabled" true when absent, "options" empty when absent.
json::Result<std::vector<core::MissingMod>> read_missing_mods(const json::Value& value);

}  // namespace qv::commands
