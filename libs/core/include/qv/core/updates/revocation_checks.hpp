#pragma once
// The core's checks of installed versions against the stored revocation list: which revocation
// governs a version, the revoked versions of an install, the issue that keeps a revoked version
// out of a deployment, switching revoked versions off in profiles, and when the list is due to be
// fetched again. They read the stored list and never change it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/core/core_ports.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/deploy/deploy_plan_issue.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/core_types/library/library_repo.hpp"
#include "qv/core_types/web/revocation_records.hpp"

namespace qv::core {

using namespace qv::core_types;

// The age after which the backend fetches the list again: 6 hours.
inline constexpr std::chrono::seconds kRevocationListMaxAge{21600};

// An installed version as the checks see it.
struct RevocableVersion {
  std::string version_id;
  manifest::RefParts mod_ref;
  std::string name;  // the mod's display name
  platform::Version version;
  std::optional<Digest> package_sha256;
};
// The view of a stored version, with its mod's display name.
RevocableVersion revocable_version(const StoredVersion& version, std::string name);

// The revocation that governs the version: of the active revocations that match it, the most
// severe, the later one in list order among equals; none when no active revocation matches.
const Revocation* select_revocation(const RevocationList& list, std::string_view version_id,
                                    const std::optional<Digest>& package_sha256);
inline const Revocation* select_revocation(const StoredRevocations& stored, const RevocableVersion& version) {
  return select_revocation(stored.list, version.version_id, version.package_sha256);
}

// One row of the revoked-versions list, with the members in the order of the record the page
// receives (qv::backend::RevokedMod): `enabled` before `withdrawn_at`, as the revocation listing
// has them. The check that fills the rows in force lists `withdrawn_at` before `enabled`; one
// record can hold only one of the two orders, and the listing's is the one the page reads.
struct RevokedMod {
  manifest::RefParts ref;
  std::string name;
  std::string version;  // the installed semantic version as text
  std::string version_id;
  std::string reason;
  RevocationSeverity severity = RevocationSeverity::Critical;
  std::string revoked_at;
  bool enabled = false;  // the install's active profile has this very version switched on
  std::optional<std::string> withdrawn_at;  // none in the rows of versions revoked now
  bool operator==(const RevokedMod&) const = default;
};
// The name the backend's revocations list gives the same row.
using RevokedModView = RevokedMod;

// A stable sort of the rows by owner, then slug, then version text, each compared byte by byte.
void sort_revoked_rows(std::vector<RevokedMod>& rows);

// The install's revoked versions, sorted by owner, slug and version text (bytes). Without a
// stored list, or without an active revocation in it, nothing else is read.
CoreResult<std::vector<RevokedMod>> list_revoked_mods(LibraryRepo& repo, const std::string& install_id);

// Whether the list is due to be fetched again: nothing stored, or checked at least `max_age`
// before `now`. A check time after `now` is never due: the periodic refresh, which does not ask,
// stores a new one.
CoreResult<bool> revocation_check_due(LibraryRepo& repo, platform::TimePoint now,
                                      std::chrono::nanoseconds max_age = kRevocationListMaxAge);
// The same with the ports' library and clock.
CoreResult<bool> revocation_check_due(const CorePorts& ports, std::chrono::nanoseconds max_age = kRevocationListMaxAge);

// For the deploy planner: one blocking issue per revoked version among the versions to deploy,
// in their order (the planner calls this step `find_matching_revocation`).
std::vector<DeployPlanIssue> revoked_version_issue(const std::optional<StoredRevocations>& stored,
                                                   const std::vector<RevocableVersion>& versions);

// Switches off, in every profile of the install, the enabled entries whose version a revocation
// of `list` governs, inside one library transaction; changed profiles get `now` as their update
// time. Gives one mod reference per entry switched off, in profile order, then entry order. The
// body of the refresh's operation of the same name, which sorts the references and drops repeats;
// that operation calls this step `switch_off_revoked_entries`.
CoreResult<std::vector<manifest::RefParts>> disable_revoked_versions(LibraryRepo& repo,
                                                                       const std::string& install_id,
                                                                       const RevocationList& list,
                                                                       platform::TimePoint now);

}  // namespace qv::core
