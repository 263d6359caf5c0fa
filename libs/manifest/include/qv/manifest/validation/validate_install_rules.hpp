#pragma once
// The member checks of one list of install rules, as written in the manifest.
#include <optional>
#include <string_view>

#include "qv/manifest/validation/validate_manifest.hpp"
#include "qv/manifest/vocabulary.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::manifest {

// Checks each rule of the list at `pointer` ("/install", ".../choices/0/install"): its kinds, the
// path rules, the roots the kind may use, globs, reserved and repeated rules. Records the first
// `launcher:` target as the state's launcher use pointer.
void check_install_rule_fields(ValidationState& state, const json::Array& rules, std::string_view pointer,
                               std::optional<ModKind> kind);

}  // namespace qv::manifest
