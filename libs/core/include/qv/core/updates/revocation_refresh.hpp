#pragma once
// Fetching the web service's revocation list, keeping it in the library and applying it to every
// game install: revoked versions are switched off, withdrawn revocations leave a notice.

#include <cstdint>
#include <string>
#include <vector>

#include "qv/core/core_ports.hpp"
#include "qv/core/updates/revocation_fetch.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/web/revocation_records.hpp"

namespace qv::gsd {
struct RevocationList;
class TrustedKeys;
}  // namespace qv::gsd

namespace qv::core {

using namespace qv::core_types;

// The core's form of a fetched list: each fileSha256 trimmed and in lower case, the severity read
// by name, an empty or blank withdrawnAt as none; the signature and key list are not kept.
RevocationList revocation_list_to_core(const gsd::RevocationList& list);

// Known to the backend's log step as the revocation outcome (`RevocationOutcome`), whose
// `withdrawn` list is `reinstated` here.
struct RevocationRefreshOutcome {
  std::vector<manifest::RefParts> disabled;    // mods whose profile entries were switched off
  std::vector<manifest::RefParts> reinstated;  // mods whose revocation was withdrawn (`withdrawn`)
  std::uint64_t items = 0;                     // active revocations in the list now stored
  bool updated = false;                        // a newly fetched list replaced the stored one
  bool operator==(const RevocationRefreshOutcome&) const = default;
};

// Fetches the list through the platform interface (with the stored entity tag), refuses a list
// older than the stored one with the platform error 409 "revocations_replayed", stores the list
// with its tag and the check time, then for every install switches revoked versions off and, when
// a new list replaced a stored one, records the withdrawn revocations as notices; each install
// whose library changed is announced through the event sink. A failure after the list was stored
// leaves it stored.
CoreResult<RevocationRefreshOutcome> refresh_revocation_list(const CorePorts& ports);

// The install's revoked entries switched off by the stored list (one transaction), as mod
// references sorted by owner and slug without repeats; the library change is announced when any
// was. Nothing is written when nothing is stored or the stored list has no active revocation.
CoreResult<std::vector<manifest::RefParts>> disable_revoked_versions(const CorePorts& ports,
                                                                     const std::string& install_id);

// Versions of the install that a revocation of `before` governed and no active revocation of
// `after` matches any more: each gets a notice (replacing an older one for the same install and
// version) and the mods are announced. Gives their mods in the library's order.
CoreResult<std::vector<manifest::RefParts>> note_withdrawn_revocations(const CorePorts& ports,
                                                                       const std::string& install_id,
                                                                       const RevocationList& before,
                                                                       const RevocationList& after);

}  // namespace qv::core
