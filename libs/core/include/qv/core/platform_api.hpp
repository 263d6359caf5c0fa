#pragma once
// The core's one road to the web service. The core declares what it asks of it; the application
// wiring hands it the web API client's implementation.
//
// Every operation blocks its caller until the answer is in (the core calls them from its blocking
// pool) and reports failures as the core's own errors. `cancel`, when the caller has a cancel
// flag: once it is set, the exchange in flight is abandoned and the call fails with Cancelled;
// nothing of the abandoned exchange reaches the core. Calls on one object may run at the same
// time from several threads.

#include <optional>
#include <string>
#include <vector>

#include "qv/core_types/archive_records.hpp"
#include "qv/core_types/collection_calls.hpp"
#include "qv/core/download_ticket.hpp"
#include "qv/core_types/error.hpp"
#include "qv/core/install_plan_records.hpp"
#include "qv/core/remote_records.hpp"
#include "qv/core/resolve_request.hpp"
#include "qv/core/revocation_fetch.hpp"
#include "qv/core_types/social_records.hpp"
#include "qv/core/update_check_request.hpp"
#include "qv/core_types/update_records.hpp"
#include "qv/manifest/game_build.hpp"
#include "qv/manifest/mod_ref.hpp"

namespace qv::core {

using namespace qv::core_types;

class PlatformApi {
 public:
  virtual ~PlatformApi() = default;

  // POST "/v1/resolve": the versions to install for the requirements, with the conflicts and the
  // requirements no version meets (both still a success).
  virtual CoreResult<ResolvedGraph> resolve(ResolveRequest request, const CancelFlag* cancel = nullptr) = 0;

  // POST "/v1/updates/check": the service's update candidates, in the order of its answer.
  virtual CoreResult<std::vector<UpdateCandidate>> check_updates(UpdateCheckRequest request,
                                                                 const CancelFlag* cancel = nullptr) = 0;

  // POST "/v1/downloads": the short-lived signed address of one package file with its size and
  // digests. Needs a signed-in user.
  virtual CoreResult<DownloadTicket> download_ticket(const DownloadTicketRequest& request,
                                                     const CancelFlag* cancel = nullptr) = 0;

  // A mod's catalogue record with its published, readable versions (yanked ones left out).
  virtual CoreResult<RemoteMod> get_mod(const manifest::RefParts& mod_ref, const CancelFlag* cancel = nullptr) = 0;

  // One version's dependencies, amended builds, build votes and scan state; none when the service
  // does not know the id.
  virtual CoreResult<std::optional<RemoteVersionDetail>> get_version(const std::string& version_id,
                                                                     const CancelFlag* cancel = nullptr) = 0;

  // The published project that provides a loader, or none when no project does (yet).
  virtual CoreResult<std::optional<manifest::RefParts>> resolve_loader(
      const std::string& loader_id, const std::optional<manifest::BuildVersion>& game_build,
      const CancelFlag* cancel = nullptr) = 0;

  // Ratings, follows, comments, reports, pins and compatibility reports.
  virtual CoreResult<SocialReply> social(SocialRequest request, const CancelFlag* cancel = nullptr) = 0;

  // Fetches a collection (answered with FetchedCollection) or publishes one (Published).
  virtual CoreResult<CollectionAnswer> collections(CollectionCall call, const CancelFlag* cancel = nullptr) = 0;

  // GET "/v1/revocations", with "If-None-Match" when a tag is given. A list is handed back only
  // after its signature passed the check (accept_signed_revocation_list); one that fails is the
  // platform error 502 "bad_signature".
  virtual CoreResult<RevocationFetch> revocations(const std::optional<std::string>& etag,
                                                  const CancelFlag* cancel = nullptr) = 0;
};

}  // namespace qv::core
