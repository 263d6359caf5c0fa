#pragma once
// Install targets and install rules as JSON values (the written form of a manifest's rules).
#include <vector>

#include "qv/manifest/install_target.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::manifest {

// The target's text form as a JSON string.
json::Value write_install_target_value(const InstallTarget& target);
// {"from": source text, "to": target text or null, "include": [...] when non-empty,
//  "exclude": [...] when non-empty}.
json::Value install_rule_value(const InstallRule& rule);
// Sets the member "install" of a manifest object to the array of rules. Callers leave the member
// out for a manifest without rules.
void write_install_rules_value(json::Object& manifest, const std::vector<InstallRule>& rules);

}  // namespace qv::manifest
