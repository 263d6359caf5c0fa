#pragma once
// One read-only snapshot of a game install's library: the install, the definition with the roots
// of its build, the active profile, the mods, every installed version grouped by mod and the
// stored update candidates. Built per request, never cached.

#include <map>
#include <string>
#include <vector>

#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/installed_versions.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/core_types/library/library_repo.hpp"
#include "qv/core_types/web/update_records.hpp"
#include "qv/gsd/model.hpp"

namespace qv::core {

using namespace qv::core_types;

// By mod reference (owner, then slug, byte order); one candidate per mod.
using UpdateCandidates = std::map<manifest::RefParts, UpdateCandidate>;

struct InstallContext {
  StoredInstall install;
  gsd::model::Gsd definition;  // with the roots of the install's build laid over
  ProfileRecord profile;       // the active profile with its entries
  std::vector<ModRecord> mods;  // in the repository's order
  InstalledVersions versions;   // each list in version order (build metadata included), newest last
  UpdateCandidates updates;
};

// Reads the snapshot step by step (install, definition copy, active profile, mods, versions,
// candidates); the first failure is returned unchanged.
CoreResult<InstallContext> load_install_context(LibraryRepo& repo, const std::string& install_id,
                                                const gsd::model::Gsd& definition);

// The candidates stored for the install; a stored value that does not read counts as none. Of
// two candidates for one mod the later one in the stored list wins.
CoreResult<UpdateCandidates> load_update_candidates(LibraryRepo& repo, const StoredInstall& install);

// The installed versions that the active profile's enabled entries name exactly, in entry order.
std::vector<const VersionRecord*> enabled_profile_versions(const InstallContext& context);

}  // namespace qv::core
