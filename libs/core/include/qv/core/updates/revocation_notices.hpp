#pragma once
// The notices of withdrawn revocations as the user sees them: the rows of the revocation listing
// and their dismissal, over the stored notices of "revocations.reinstated".

#include <string>
#include <vector>

#include "qv/core/core_ports.hpp"
#include "qv/core/updates/revocation_checks.hpp"
#include "qv/core/updates/revocation_store.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/library_repo.hpp"
#include "qv/core_types/web/revocation_records.hpp"

namespace qv::core {

using namespace qv::core_types;

// One row per notice of the install whose version is still installed, is not switched on again in
// the active profile and is not revoked again; sorted by owner, slug and version text. The notices
// stay stored either way. The revocation listing's command calls it `list_revoked_versions`.
CoreResult<std::vector<RevokedMod>> list_reinstated_versions(const CorePorts& ports, const std::string& install_id);

// Drops the install's notices of the given version ids; writes only when one was dropped.
CoreResult<void> dismiss_revocation_notices(LibraryRepo& repo, const std::string& install_id,
                                            const std::vector<std::string>& version_ids);

}  // namespace qv::core
