#pragma once
// A profile just imported, with the mods its library lacks.
#include <vector>

#include "qv/backend/profile_record.hpp"
#include "qv/core/profiles.hpp"

namespace qv::backend {

struct ImportedProfile {
  Profile profile;
  std::vector<core::MissingMod> missing;
};

}  // namespace qv::backend
