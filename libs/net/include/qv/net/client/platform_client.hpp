#pragma once
// The core's platform interface over the web API client. Each operation hands back a task that
// borrows the object; the task's exchange runs wherever it is awaited. The object is immutable
// once built: tasks on it may run at the same time on any number of threads.
#include <optional>
#include <string>
#include <vector>

#include "qv/core/session/platform_api.hpp"
#include "qv/gsd/trust.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/platform/http/url.hpp"

namespace qv::net {

// The trust set that signed documents fetched through the web client are verified with: the
// trusted root keys, the replay guard and whether a root may sign without a key list.
using SigningTrust = gsd::TrustedKeys;

class PlatformClient final : public core::PlatformApi {
 public:
  // Keeps the client and the site's origin; revocation lists are verified with the built-in
  // production root alone, under a replay guard of its own kept in memory (documents without a
  // signing-key list are refused).
  PlatformClient(ApiClient client, platform::Url site_url);

  // The object with `trust` in place of its trust set. The wiring keeps the set the constructor
  // builds: the revocation list's verification gives this client a set of its own, in memory,
  // rather than a copy of the definitions' set (see the wiring of the real backend).
  PlatformClient with_trust(SigningTrust trust) &&;

  const ApiClient& client() const { return client_; }
  const platform::Url& site_url() const { return site_url_; }
  const SigningTrust& trust() const { return trust_; }

  core::PlatformTask<core::ResolvedGraph> resolve(core::ResolveRequest request) const override;
  core::PlatformTask<std::vector<core_types::UpdateCandidate>> check_updates(core::UpdateCheckRequest request) const override;
  core::PlatformTask<core::DownloadTicket> download_ticket(const core::DownloadTicketRequest& request) const override;
  core::PlatformTask<core::RemoteMod> get_mod(const manifest::RefParts& mod_ref) const override;
  core::PlatformTask<std::optional<core::RemoteVersionDetail>> get_version(const std::string& version_id) const override;
  core::PlatformTask<std::optional<manifest::RefParts>> resolve_loader(
      const std::string& loader_id, const std::optional<manifest::BuildVersion>& game_build) const override;
  core::PlatformTask<core_types::SocialReply> social(core_types::SocialRequest request) const override;
  core::PlatformTask<core_types::CollectionAnswer> collections(core_types::CollectionCall call) const override;
  core::PlatformTask<core::RevocationFetch> revocations(const std::optional<std::string>& etag) const override;

 private:
  platform::Url site_url_;
  SigningTrust trust_;
  ApiClient client_;
};

}  // namespace qv::net
