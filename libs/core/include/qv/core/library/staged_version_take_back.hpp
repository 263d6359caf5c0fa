#pragma once
// Taking back the installed versions that a library restored from an older snapshot forgot: their
// folders still lie below an install's staging root with the package's "quorvel.json", so they
// are recorded again, and the active profile names them as the deploy records place them, so that
// the next deploy leaves them in the game.

#include <string>
#include <vector>

#include "qv/core/core_ports.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/platform/semver.hpp"

namespace qv::core {

using namespace qv::core_types;

struct TakenBackVersion {
  std::string install_id;
  manifest::RefParts mod_ref;
  std::string name;  // the manifest's name
  platform::Version version;
  bool deployed = false;  // the deploy records place its files in the game
  friend bool operator==(const TakenBackVersion&, const TakenBackVersion&) = default;
};

// For every install of the library: each folder "staging/<owner>/<slug>/<version>" below its
// staging root that no version of the library names, whose folders up to the game folder's
// parent no other user can change, which holds regular files only (no links) and whose
// "quorvel.json" passes the checks of any package with those files and names that mod and
// version, is recorded as an installed version. It keeps the version id the deploy records give
// its files (else a new local one), so that files already in the game count as its own. In the
// active profile a new mod gets an enabled entry (the deployed version, else the highest one taken
// back); an entry of a known mod moves to a taken-back version only when that one is deployed.
// Nothing is deleted. A folder that fails a check is logged and left as it is; a failure of the
// library is returned. Versions in install order, then folder order.
CoreResult<std::vector<TakenBackVersion>> take_back_staged_versions(const CorePorts& ports);

}  // namespace qv::core
