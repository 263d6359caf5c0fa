#pragma once
// A mod of an imported profile that the library lacks, as the page hands it back to plan or
// install the missing mods.
#include <string>

#include "qv/manifest/options.hpp"

namespace qv::backend {

struct MissingMod {
  std::string ref;
  std::string version;
  bool enabled = true;
  manifest::OptionValues options;  // option id to value, in key order
  friend bool operator==(const MissingMod&, const MissingMod&) = default;
};

}  // namespace qv::backend
