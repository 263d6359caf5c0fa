#pragma once
// A profile just imported, with the mods its library lacks.
#include <vector>

#include "qv/core/profile_view.hpp"
#include "qv/core/profiles.hpp"

namespace qv::backend {

struct ImportedProfile {
  core::Profile profile;
  std::vector<core::MissingMod> missing;
};

}  // namespace qv::backend
