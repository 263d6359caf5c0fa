#pragma once
// The core's platform interface over the web API client. Each operation runs its exchange as a
// task of the asynchronous runtime and blocks the calling thread until it ends; never call one
// from a thread of that runtime. The object is immutable: calls may run at the same time from
// any number of threads.
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "qv/core/platform_api.hpp"
#include "qv/gsd/trust.hpp"
#include "qv/net/api_client.hpp"
#include "qv/platform/url.hpp"

namespace qv::net {

class PlatformClient final : public core::PlatformApi {
 public:
  // `tasks` runs the exchanges (the runtime's task executor). `trust` verifies revocation lists
  // (unset: no root, every list refused); documents without a signing-key list are refused.
  PlatformClient(ApiClient client, platform::Url site_url, asio::any_io_executor tasks, gsd::TrustedKeys trust = {});

  // Replaces the trust set (the wiring passes a copy of the definition service's, so that both
  // share one replay guard).
  PlatformClient& with_trust(gsd::TrustedKeys trust);

  const ApiClient& client() const { return client_; }
  const platform::Url& site_url() const { return site_url_; }
  const gsd::TrustedKeys& trust() const { return trust_; }

  core_types::CoreResult<core::ResolvedGraph> resolve(core::ResolveRequest request, const core_types::CancelFlag* cancel) override;
  core_types::CoreResult<std::vector<core_types::UpdateCandidate>> check_updates(core::UpdateCheckRequest request,
                                                                     const core_types::CancelFlag* cancel) override;
  core_types::CoreResult<core::DownloadTicket> download_ticket(const core::DownloadTicketRequest& request,
                                                        const core_types::CancelFlag* cancel) override;
  core_types::CoreResult<core::RemoteMod> get_mod(const manifest::RefParts& mod_ref, const core_types::CancelFlag* cancel) override;
  core_types::CoreResult<std::optional<core::RemoteVersionDetail>> get_version(const std::string& version_id,
                                                                         const core_types::CancelFlag* cancel) override;
  core_types::CoreResult<std::optional<manifest::RefParts>> resolve_loader(
      const std::string& loader_id, const std::optional<manifest::BuildVersion>& game_build,
      const core_types::CancelFlag* cancel) override;
  core_types::CoreResult<core_types::SocialReply> social(core_types::SocialRequest request, const core_types::CancelFlag* cancel) override;
  core_types::CoreResult<core_types::CollectionAnswer> collections(core_types::CollectionCall call,
                                                       const core_types::CancelFlag* cancel) override;
  core_types::CoreResult<core::RevocationFetch> revocations(const std::optional<std::string>& etag,
                                                      const core_types::CancelFlag* cancel) override;

 private:
  template <class T>
  core_types::CoreResult<T> run(asio::awaitable<core_types::CoreResult<T>> task, const core_types::CancelFlag* cancel) const;

  platform::Url site_url_;
  gsd::TrustedKeys trust_;
  ApiClient client_;
  asio::any_io_executor tasks_;
};

}  // namespace qv::net
