#pragma once
// Rolling a mod back to the newest version kept below its current one.

#include <string>

#include "qv/core/core_ports.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/library_records.hpp"

namespace qv::core {

using namespace qv::core_types;

// Every profile entry of the install that names the mod's current version (the active profile's
// entry, else the newest installed) moves to the newest installed version below it, in one
// transaction, dropping option values the earlier version does not define; then the mod is
// pinned to that version as LibraryService::pin_mod_version pins it (the profiles that name yet
// another version of the mod move to it too). NotFound "Mod" without installed versions; Conflict "No earlier version
// of {} is kept on this computer." without an earlier one. Gives the version rolled back to.
CoreResult<StoredVersion> rollback_mod_version(const CorePorts& ports, const std::string& install_id,
                                               const manifest::RefParts& mod_ref);

}  // namespace qv::core
