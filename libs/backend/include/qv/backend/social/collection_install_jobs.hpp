#pragma once
// Installing a shared collection into a new profile, or the mods a profile lacks into that
// profile: the helpers both share, and the blocking work of their jobs (kind "install"). A plan
// made for either is an ordinary install plan of the install service; the jobs execute it once.
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qv/backend/jobs/job_runner.hpp"
#include "qv/backend/library_records/missing_mod.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/core/load_order/profiles.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/core_types/web/collection_item.hpp"
#include "qv/core_types/web/update_records.hpp"

namespace qv::backend {

// The page's missing mods as collection items, through their JSON form ("ref", "version",
// "enabled", "options" only when there are some); an item that does not read back (a ref that is
// not "owner/slug", a version that is not a semantic version) is INTERNAL "unexpected data shape:
// {}"; an empty list is VALIDATION "Nothing to install.".
std::expected<std::vector<core_types::CollectionItem>, AppError> collection_items_from_json(
    const std::vector<MissingMod>& mods);

// One exact-version request per mod, in item order; a later item of a mod already requested (owner
// and slug compared byte for byte) asks for nothing.
std::vector<core_types::ModRequirement> collect_install_requests(const std::vector<core_types::CollectionItem>& items);

// A walk over the installed versions, passing over the mods the requested items name (owner and
// slug compared byte for byte); both lists must outlive it.
struct UnmetRequestWalk {
  UnmetRequestWalk(const std::vector<core_types::CollectionItem>& requested,
                   const std::vector<core_types::StoredVersion>& installed);
  std::set<std::pair<std::string, std::string>> named;
  const std::vector<core_types::StoredVersion>* installed;
  std::size_t position = 0;
};

// The next installed version of a mod that was not requested, as a profile entry: the reference,
// that version, no option values, enabled; none at the end.
std::optional<core_types::CollectionItem> next_unmet_request(UnmetRequestWalk& walk);

// The profile's entries: first the installed versions of mods that none of the requested items
// names (the plan's dependencies: enabled, no options), in installed order; then every requested
// item as requested.
std::vector<core_types::CollectionItem> collect_profile_entries(const std::vector<core_types::CollectionItem>& requested,
                                                          const std::vector<core_types::StoredVersion>& installed);

// DEPENDENCY_UNSATISFIED "{A mod|Some mods} couldn't be installed in the needed version: {ref
// version, ...}.".
AppError format_unmet_versions(const std::vector<core_types::CollectionItem>& entries);

// The collection job's work: fetch the collection, plan it unless a plan id is given (a blank one
// counts as none), install,
// then a new profile named after the collection; the profile is removed again when some item did
// not get its version.
JobResult run_collection_install_blocking(const RealBackendHandle& backend, const JobContextHandle& ctx,
                                          const std::string& collection_id,
                                          const std::optional<std::string>& plan_id, bool code_consent);
// The missing-mods job's work: the profile must exist, the plan runs, the installed versions are
// written into the profile.
JobResult run_profile_missing_install_blocking(const RealBackendHandle& backend, const JobContextHandle& ctx,
                                       const std::string& profile_id, const std::string& plan_id,
                                       const std::vector<core_types::CollectionItem>& items, bool code_consent);

std::string start_collection_install_job(const RealBackendHandle& backend, std::string collection_id,
                                         std::optional<std::string> plan_id, bool code_consent);
std::string start_missing_install_job(const RealBackendHandle& backend, std::string profile_id, std::string plan_id,
                                      std::vector<core_types::CollectionItem> items, bool code_consent);

}  // namespace qv::backend
