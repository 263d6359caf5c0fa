#include "qv/net/client/platform_client.hpp"

#include <string_view>
#include <utility>

#include <asio/awaitable.hpp>
#include <fmt/format.h>

#include "qv/core/updates/revocation_refresh.hpp"
#include "qv/gsd/revocation_list.hpp"
#include "qv/net/catalogue/catalogue_calls.hpp"
#include "qv/net/catalogue/catalogue_conversion.hpp"
#include "qv/net/catalogue/collection_calls.hpp"
#include "qv/net/catalogue/social_calls.hpp"
#include "qv/net/downloads/download_ticket.hpp"
#include "qv/platform/log.hpp"

namespace qv::net {
namespace {

using platform::http::Response;

// Visible ASCII and tab: an entity tag with any other byte is not kept.
bool usable_entity_tag(std::string_view tag) {
  for (unsigned char c : tag) {
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

// GET "/v1/revocations" sent by hand: a 304 is "unchanged", and a 401 is final (no renewal).
asio::awaitable<core_types::CoreResult<core::RevocationFetch>> fetch_revocations(ApiClient client, SigningTrust trust,
                                                                           std::optional<std::string> etag) {
  auto url = client.api_url("/v1/revocations");
  if (!url) co_return std::unexpected(core_error_from_net(std::move(url.error())));
  const std::optional<std::string> token = co_await client.current_token();
  auto request = client.prepare_request("GET", std::move(*url), token);
  if (etag && !etag->empty()) request.headers.push_back({"If-None-Match", *etag, false});
  auto answer = co_await client.send_prepared(std::move(request));
  if (!answer) co_return std::unexpected(core_error_from_net(std::move(answer.error())));
  if (answer->status == 304) co_return core::RevocationListUnchanged{};
  if (answer->status < 200 || answer->status > 299) {
    co_return std::unexpected(core_error_from_net(api_error_from_response(*answer)));
  }
  std::optional<std::string> tag;
  if (auto header = answer->header("ETag"); header && usable_entity_tag(*header)) tag = std::string(*header);
  auto signed_list = gsd::revocation_list_from_text(answer->body);
  if (!signed_list) co_return std::unexpected(core_error_from_net(unreadable_answer(*answer, signed_list.error())));
  if (auto verified = gsd::verify_revocation_list(*signed_list, trust); !verified) {
    const std::string reason = verified.error().message();
    // At error level, as this client's own rule for the check writes it; the verification's account
    // calls the record a warning in passing.
    platform::log_error(kPlatformLogTarget, "revocation list failed verification",
                        {{"key_id", signed_list->key_id}, {"error", reason}});
    co_return std::unexpected(core_types::CoreError::platform(
        502, fmt::format("the revocation list failed verification: {}", reason), "bad_signature"));
  }
  co_return core::FetchedRevocations{core::revocation_list_to_core(*signed_list), std::move(tag)};
}

}  // namespace

PlatformClient::PlatformClient(ApiClient client, platform::Url site_url)
    : site_url_(std::move(site_url)),
      trust_(gsd::trusted_root_keys(gsd::KeyEnv::Production)),
      client_(std::move(client)) {}

PlatformClient PlatformClient::with_trust(SigningTrust trust) && {
  trust_ = std::move(trust);
  return std::move(*this);
}

// Each operation is a coroutine of its own: calling it only keeps `this` and the arguments in the
// task, and the exchange starts once the task is awaited. (Each call is named before it is
// awaited: g++ 12 destroys a temporary of an awaited expression twice.)

core::PlatformTask<core::ResolvedGraph> PlatformClient::resolve(core::ResolveRequest request) const {
  auto call = resolve_dependencies(client_, std::move(request));
  co_return co_await std::move(call);
}

core::PlatformTask<std::vector<core_types::UpdateCandidate>> PlatformClient::check_updates(
    core::UpdateCheckRequest request) const {
  auto call = check_mod_updates_call(client_, std::move(request));
  co_return co_await std::move(call);
}

core::PlatformTask<core::DownloadTicket> PlatformClient::download_ticket(const core::DownloadTicketRequest& request) const {
  auto call = fetch_download_ticket(client_, request);
  co_return co_await std::move(call);
}

core::PlatformTask<core::RemoteMod> PlatformClient::get_mod(const manifest::RefParts& mod_ref) const {
  auto call = fetch_remote_mod(client_, mod_ref);
  co_return co_await std::move(call);
}

core::PlatformTask<std::optional<core::RemoteVersionDetail>> PlatformClient::get_version(
    const std::string& version_id) const {
  auto call = fetch_version_detail(client_, version_id);
  co_return co_await std::move(call);
}

core::PlatformTask<std::optional<manifest::RefParts>> PlatformClient::resolve_loader(
    const std::string& loader_id, const std::optional<manifest::BuildVersion>& game_build) const {
  auto call = resolve_loader_project(client_, loader_id, game_build);
  co_return co_await std::move(call);
}

core::PlatformTask<core_types::SocialReply> PlatformClient::social(core_types::SocialRequest request) const {
  auto call = run_social_request(client_, std::move(request));
  co_return co_await std::move(call);
}

core::PlatformTask<core_types::CollectionAnswer> PlatformClient::collections(core_types::CollectionCall call) const {
  auto exchange = run_collection_call(client_, site_url_, std::move(call));
  co_return co_await std::move(exchange);
}

core::PlatformTask<core::RevocationFetch> PlatformClient::revocations(const std::optional<std::string>& etag) const {
  auto call = fetch_revocations(client_, trust_, etag);
  co_return co_await std::move(call);
}

}  // namespace qv::net
