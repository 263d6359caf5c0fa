#pragma once
// Readers of the lists the page hands over as JSON values.
#include <expected>
#include <vector>

#include "qv/backend/install/root_mapping.hpp"
#include "qv/commands/command_call.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::commands {

// The "mapping" argument of wizard_commit, studio_validate and studio_build_package: a list of
// {"from", "to"} records (or [from, to] pairs), both required.
std::expected<std::vector<backend::RootMapping>, ArgsError> read_root_mappings(const ArgReader& args);

}  // namespace qv::commands
