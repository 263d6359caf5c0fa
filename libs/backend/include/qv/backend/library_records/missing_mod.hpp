#pragma once
// One mod a profile lacks, as the page sends it back to plan or install it: the texts it had in the
// import answer, not yet read through the mod-reference and version grammars (the install turns
// them into collection items, and a text that does not read is its failure, not the argument's).
// The library's own record of the same name (core::MissingMod) holds them parsed.
#include <string>

#include "qv/manifest/options/options.hpp"

namespace qv::backend {

struct MissingMod {
  std::string ref;
  std::string version;
  bool enabled = true;
  manifest::OptionValues options;
  bool operator==(const MissingMod&) const = default;
};

}  // namespace qv::backend
