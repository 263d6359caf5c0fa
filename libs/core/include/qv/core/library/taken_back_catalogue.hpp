#pragma once
// The catalogue's record of the versions a restored library took back from their staging folders:
// the folders hold the packages, not what the web service said of them (the creator's verified
// mark, the scan, the pictures), so that is asked for again.

#include <vector>

#include "qv/core/core_ports.hpp"
#include "qv/core/library/staged_version_take_back.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::core {

using namespace qv::core_types;

// For every taken-back version the catalogue knows (its id is not a local one) that holds no
// record of the catalogue yet: the mod's and the version's records are asked for, and the version
// keeps them as a version installed from the catalogue does. A record that cannot be had is logged
// and passed over, and once the service is out of reach nothing more is asked; a failure of the
// library is returned. Then the mods whose
// versions changed, in the order of `taken` (a ModsChanged event per install is sent for them).
CoreResult<std::vector<manifest::RefParts>> refill_taken_back_catalogue_data(const CorePorts& ports,
                                                                            const std::vector<TakenBackVersion>& taken);

}  // namespace qv::core
