#include "qv/net/platform_client.hpp"

#include <chrono>
#include <future>
#include <memory>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include "qv/core/revocation_refresh.hpp"
#include "qv/gsd/revocation_list.hpp"
#include "qv/net/catalogue_calls.hpp"
#include "qv/net/catalogue_conversion.hpp"
#include "qv/net/collection_calls.hpp"
#include "qv/net/download_ticket.hpp"
#include "qv/net/social_calls.hpp"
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
asio::awaitable<core_types::CoreResult<core::RevocationFetch>> fetch_revocations(ApiClient client, gsd::TrustedKeys trust,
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
  auto list = core::accept_signed_revocation_list(*signed_list, trust);
  if (!list) {
    if (const auto* refused = list.error().get_if<core_types::error_kind::Platform>();
        refused != nullptr && refused->code == "bad_signature") {
      std::string_view reason = refused->message;
      if (reason.starts_with(core::kRevocationListRefused)) reason.remove_prefix(core::kRevocationListRefused.size());
      platform::log_error(kPlatformLogTarget, "revocation list failed verification",
                          {{"key_id", signed_list->key_id}, {"error", std::string(reason)}});
    }
    co_return std::unexpected(std::move(list.error()));
  }
  co_return core::FetchedRevocationList{std::move(*list), std::move(tag)};
}

}  // namespace

PlatformClient::PlatformClient(ApiClient client, platform::Url site_url, asio::any_io_executor tasks,
                               gsd::TrustedKeys trust)
    : site_url_(std::move(site_url)),
      trust_(std::move(trust)),
      client_(std::move(client)),
      tasks_(std::move(tasks)) {}

PlatformClient& PlatformClient::with_trust(gsd::TrustedKeys trust) {
  trust_ = std::move(trust);
  return *this;
}

// The task runs on a strand of its own, where its cancellation is emitted too. The caller's flag
// is looked at while the task runs; once it is set, the exchange is cancelled (a transfer in
// flight is aborted), the task is awaited to its end and its outcome dropped. A task that ended
// before the flag was seen keeps its outcome.
template <class T>
core_types::CoreResult<T> PlatformClient::run(asio::awaitable<core_types::CoreResult<T>> task,
                                        const core_types::CancelFlag* cancel) const {
  if (cancel != nullptr && cancel->load()) return std::unexpected(core_types::CoreError::cancelled());
  auto strand = asio::make_strand(tasks_);
  auto signal = std::make_shared<asio::cancellation_signal>();
  auto future = asio::co_spawn(strand, std::move(task), asio::bind_cancellation_slot(signal->slot(), asio::use_future));
  bool cancelled = false;
  if (cancel != nullptr) {
    while (future.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      if (!cancelled && cancel->load()) {
        cancelled = true;
        asio::post(strand, [signal] { signal->emit(asio::cancellation_type::all); });
      }
    }
  }
  try {
    auto result = future.get();
    if (cancelled) return std::unexpected(core_types::CoreError::cancelled());
    return result;
  } catch (const std::exception& e) {
    if (cancelled) return std::unexpected(core_types::CoreError::cancelled());
    return std::unexpected(core_types::CoreError::internal(e.what()));
  }
}

core_types::CoreResult<core::ResolvedGraph> PlatformClient::resolve(core::ResolveRequest request,
                                                              const core_types::CancelFlag* cancel) {
  return run(resolve_dependencies(client_, std::move(request)), cancel);
}

core_types::CoreResult<std::vector<core_types::UpdateCandidate>> PlatformClient::check_updates(core::UpdateCheckRequest request,
                                                                                   const core_types::CancelFlag* cancel) {
  return run(check_mod_updates_call(client_, std::move(request)), cancel);
}

core_types::CoreResult<core::DownloadTicket> PlatformClient::download_ticket(const core::DownloadTicketRequest& request,
                                                                      const core_types::CancelFlag* cancel) {
  return run(fetch_download_ticket(client_, request), cancel);
}

core_types::CoreResult<core::RemoteMod> PlatformClient::get_mod(const manifest::RefParts& mod_ref,
                                                          const core_types::CancelFlag* cancel) {
  return run(fetch_remote_mod(client_, mod_ref), cancel);
}

core_types::CoreResult<std::optional<core::RemoteVersionDetail>> PlatformClient::get_version(const std::string& version_id,
                                                                                       const core_types::CancelFlag* cancel) {
  return run(fetch_version_detail(client_, version_id), cancel);
}

core_types::CoreResult<std::optional<manifest::RefParts>> PlatformClient::resolve_loader(
    const std::string& loader_id, const std::optional<manifest::BuildVersion>& game_build,
    const core_types::CancelFlag* cancel) {
  return run(resolve_loader_project(client_, loader_id, game_build), cancel);
}

core_types::CoreResult<core_types::SocialReply> PlatformClient::social(core_types::SocialRequest request, const core_types::CancelFlag* cancel) {
  return run(run_social_request(client_, std::move(request)), cancel);
}

core_types::CoreResult<core_types::CollectionAnswer> PlatformClient::collections(core_types::CollectionCall call,
                                                                     const core_types::CancelFlag* cancel) {
  return run(run_collection_call(client_, site_url_, std::move(call)), cancel);
}

core_types::CoreResult<core::RevocationFetch> PlatformClient::revocations(const std::optional<std::string>& etag,
                                                                    const core_types::CancelFlag* cancel) {
  return run(fetch_revocations(client_, trust_, etag), cancel);
}

}  // namespace qv::net
