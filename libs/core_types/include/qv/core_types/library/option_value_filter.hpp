#pragma once
// Stored option values of a mod, cut down to the ones its option definitions still accept.

#include <optional>
#include <span>

#include "qv/manifest/options/options.hpp"

namespace qv::core_types {

// Checks each (option id, value) pair on its own against the definitions and keeps the pairs with
// no problem; the others (unknown option, wrong kind, a choice no longer offered) are dropped
// silently. Absent values give an empty map. The missing-mods install of a profile calls it
// `option_values_to_list`.
manifest::OptionValues retain_valid_option_values(std::span<const manifest::ModOption> options,
                                                  const std::optional<manifest::OptionValues>& values);

}  // namespace qv::core_types
