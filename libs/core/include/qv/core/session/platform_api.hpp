#pragma once
// The core's one road to the web service. The core declares what it asks of it; the application
// wiring hands it the web API client's implementation.
//
// Every operation is asynchronous: a call runs none of the operation's code and sends nothing, it
// only hands back a task (arguments taken by value are moved into it, those taken by reference and
// the object itself stay borrowed until the task is gone). The exchange starts when the task is
// first awaited, and the task ends once, with the answer or the core's own error. Dropping a task
// before it ran, or cancelling its await (asio's per-operation cancellation: a lost `||` race, a
// cancellation slot), abandons the exchange and nothing of it reaches the core. The object is
// shared read-only: any number of tasks on it may run at the same time on any threads.
// Blocking-pool callers wait for a task with wait_platform_task.

#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "qv/core/install/download_ticket.hpp"
#include "qv/core/install/install_plan_records.hpp"
#include "qv/core/install/remote_records.hpp"
#include "qv/core/install/resolve_request.hpp"
#include "qv/core/updates/revocation_fetch.hpp"
#include "qv/core/updates/update_check_request.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/web/collection_calls.hpp"
#include "qv/core_types/web/social_records.hpp"
#include "qv/core_types/web/update_records.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::core {

using namespace qv::core_types;

// One operation of the platform interface, not yet started.
template <class T>
using PlatformTask = asio::awaitable<CoreResult<T>>;

class PlatformApi {
 public:
  virtual ~PlatformApi() = default;

  // POST "/v1/resolve": the versions to install for the requirements, with the conflicts and the
  // requirements no version meets (both still a success).
  virtual PlatformTask<ResolvedGraph> resolve(ResolveRequest request) const = 0;

  // POST "/v1/updates/check": the service's update candidates, in the order of its answer.
  virtual PlatformTask<std::vector<UpdateCandidate>> check_updates(UpdateCheckRequest request) const = 0;

  // POST "/v1/downloads": the short-lived signed address of one package file with its size and
  // digests. Needs a signed-in user.
  virtual PlatformTask<DownloadTicket> download_ticket(const DownloadTicketRequest& request) const = 0;

  // A mod's catalogue record with its published, readable versions (yanked ones left out).
  virtual PlatformTask<RemoteMod> get_mod(const manifest::RefParts& mod_ref) const = 0;

  // One version's dependencies, amended builds, build votes and scan state; none when the service
  // does not know the id.
  virtual PlatformTask<std::optional<RemoteVersionDetail>> get_version(const std::string& version_id) const = 0;

  // The published project that provides a loader, or none when no project does (yet).
  virtual PlatformTask<std::optional<manifest::RefParts>> resolve_loader(
      const std::string& loader_id, const std::optional<manifest::BuildVersion>& game_build) const = 0;

  // Ratings, follows, comments, reports, pins and compatibility reports.
  virtual PlatformTask<SocialReply> social(SocialRequest request) const = 0;

  // Fetches a collection (answered with Collection) or publishes one (Published).
  virtual PlatformTask<CollectionAnswer> collections(CollectionCall call) const = 0;

  // GET "/v1/revocations", with "If-None-Match" when a tag is given. A list is handed back only
  // after its signature passed the check, in the core's form (revocation_list_to_core); one that
  // fails is the platform error 502 "bad_signature".
  virtual PlatformTask<RevocationFetch> revocations(const std::optional<std::string>& etag) const = 0;
};

}  // namespace qv::core
