#pragma once
// Chosen option values read through the JSON layer, for records of other libraries that hold them.
#include "qv/manifest/options/options.hpp"
#include "qv/platform/json/reader.hpp"

namespace qv::manifest {

// An object of option id to value (a toggle, a choice text or a list of texts, tried in that
// order); a later id replaces an earlier one. A value of no kind fails with "data did not match
// any variant of untagged enum OptionValue"; something else than an object with "a map".
json::Status read_option_values(json::Reader& r, OptionValues& out);
// One value of such an object, by the same rule.
json::Status read_option_value(json::Reader& r, OptionValue& out);

}  // namespace qv::manifest
