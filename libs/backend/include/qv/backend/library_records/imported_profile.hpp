#pragma once
// A profile just imported, with the mods its library lacks and those its sender left out.
#include <vector>

#include "qv/backend/library_records/profile_record.hpp"
#include "qv/core/load_order/profiles.hpp"

namespace qv::backend {

struct ImportedProfile {
  Profile profile;
  std::vector<core::MissingMod> missing;
  // Mods of the shared profile the code could not carry (the sender no longer had their version).
  std::vector<core::LeftOutEntry> left_out;
};

}  // namespace qv::backend
