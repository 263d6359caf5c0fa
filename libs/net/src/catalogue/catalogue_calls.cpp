#include "qv/net/catalogue/catalogue_calls.hpp"

#include <algorithm>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/multiple_exceptions.hpp>
#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include "qv/net/catalogue/catalogue_conversion.hpp"
#include "qv/net/catalogue/resolution_records.hpp"
#include "qv/net/client/reply_decoders.hpp"
#include "qv/net/client/request_bodies.hpp"

namespace qv::net {
namespace {

template <class T>
using CoreTask = asio::awaitable<core_types::CoreResult<T>>;

core_types::CoreError failed(NetError error) { return core_error_from_net(std::move(error)); }

std::string mod_path(std::string_view owner, std::string_view slug) {
  return fmt::format("/v1/mods/{}/{}", urlencode_form_value(owner), urlencode_form_value(slug));
}

// Ends one branch of a concurrent pair when its request fails, so that the other is cancelled. The
// first failure is kept in `first` (both branches run on one strand); the other branch's own
// failure, its cancellation, comes later and is dropped.
struct BranchFailed {};

template <class T>
asio::awaitable<T> or_throw(asio::awaitable<std::expected<T, NetError>> call, std::optional<NetError>* first) {
  auto result = co_await std::move(call);
  if (!result) {
    if (!*first) *first = std::move(result.error());
    throw BranchFailed{};
  }
  co_return std::move(*result);
}

// A mod's detail, its version list and a version's detail that do not read are named by the
// address asked, wherever a redirect led.
void name_by_address(platform::http::Response& answer, const std::expected<std::string, NetError>& address) {
  if (address) answer.url = *address;
}

}  // namespace

NetError unreadable_answer(const platform::http::Response& response, const json::Error& error) {
  return NetError::unexpected_response(response.url, error.to_string());
}

CoreTask<core::ResolvedGraph> resolve_dependencies(ApiClient client, core::ResolveRequest request) {
  auto answer = co_await client.request("POST", "/v1/resolve", resolve_request_body(request), false);
  if (!answer) co_return std::unexpected(failed(std::move(answer.error())));
  auto graph = read_resolved_graph(answer->body);
  if (!graph) co_return std::unexpected(failed(unreadable_answer(*answer, graph.error())));
  co_return std::move(*graph);
}

CoreTask<std::optional<manifest::RefParts>> resolve_loader_project(ApiClient client, std::string loader_id,
                                                                  std::optional<manifest::BuildVersion> game_build) {
  auto answer = co_await client.request("POST", "/v1/resolve", loader_resolve_body(loader_id, game_build), false);
  if (!answer) {
    const auto* api = answer.error().get_if<net_error::Api>();
    if (api && (api->status == 404 || api->status == 422)) co_return std::nullopt;
    co_return std::unexpected(failed(std::move(answer.error())));
  }
  auto plan = read_loader_plan(answer->body);
  if (!plan) co_return std::unexpected(failed(unreadable_answer(*answer, plan.error())));
  if (plan->empty()) co_return std::nullopt;
  auto chosen = std::find_if(plan->begin(), plan->end(),
                             [](const loader_resolution::Item& i) { return i.reason == "requested"; });
  if (chosen == plan->end()) chosen = plan->begin();
  auto ref = manifest::RefParts::from_text(chosen->ref);
  if (!ref) co_return std::nullopt;
  co_return std::move(*ref);
}

CoreTask<std::vector<core_types::UpdateCandidate>> check_mod_updates_call(ApiClient client, core::UpdateCheckRequest request) {
  auto answer = co_await client.request("POST", "/v1/updates/check", update_check_request_body(request), false);
  if (!answer) co_return std::unexpected(failed(std::move(answer.error())));
  auto updates = core_types::update_check_reply_from_text(answer->body);
  if (!updates) co_return std::unexpected(failed(unreadable_answer(*answer, updates.error())));
  co_return std::move(*updates);
}

asio::awaitable<std::expected<ModDetail, NetError>> fetch_mod_detail(ApiClient client, std::string owner,
                                                                     std::string slug) {
  std::string path = mod_path(owner, slug);
  const auto address = client.api_url(path);
  auto answer = co_await client.send("GET", std::move(path), false);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  name_by_address(*answer, address);
  auto detail = json::from_text<ModDetail>(answer->body);
  if (!detail) co_return std::unexpected(unreadable_answer(*answer, detail.error()));
  co_return std::move(*detail);
}

asio::awaitable<std::expected<std::vector<VersionSummary>, NetError>> list_mod_versions(ApiClient client,
                                                                                       std::string owner,
                                                                                       std::string slug) {
  std::string path = mod_path(owner, slug) + "/versions";
  const auto address = client.api_url(path);
  auto answer = co_await client.send("GET", std::move(path), false);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  name_by_address(*answer, address);
  auto versions = read_version_list(answer->body);
  if (!versions) co_return std::unexpected(unreadable_answer(*answer, versions.error()));
  co_return std::move(*versions);
}

CoreTask<core::RemoteMod> fetch_remote_mod(ApiClient client, manifest::RefParts mod_ref) {
  using namespace asio::experimental::awaitable_operators;
  std::optional<NetError> failure;
  std::optional<std::tuple<ModDetail, std::vector<VersionSummary>>> both;
  try {
    both = co_await (or_throw(fetch_mod_detail(client, mod_ref.owner, mod_ref.slug), &failure) &&
                     or_throw(list_mod_versions(client, mod_ref.owner, mod_ref.slug), &failure));
  } catch (const BranchFailed&) {
  } catch (const asio::multiple_exceptions&) {
  }
  if (failure) co_return std::unexpected(failed(std::move(*failure)));
  if (!both) co_return std::unexpected(core_types::CoreError::internal("the mod details ended without an answer"));
  co_return remote_mod_from_detail(std::get<0>(*both), std::get<1>(*both));
}

CoreTask<std::optional<core::RemoteVersionDetail>> fetch_version_detail(ApiClient client, std::string id) {
  std::string path = "/v1/versions/" + version_id_path_segment(id);
  const auto address = client.api_url(path);
  auto answer = co_await client.send("GET", std::move(path), false);
  if (!answer) {
    const auto* api = answer.error().get_if<net_error::Api>();
    if (api && api->status == 404) co_return std::nullopt;
    co_return std::unexpected(failed(std::move(answer.error())));
  }
  name_by_address(*answer, address);
  auto wire = json::from_text<VersionDetailWire>(answer->body);
  if (!wire) co_return std::unexpected(failed(unreadable_answer(*answer, wire.error())));
  co_return remote_version_detail_from_wire(*wire);
}

CoreTask<std::string> find_version_id(ApiClient client, manifest::RefParts mod_ref,
                                      std::optional<platform::Version> wanted) {
  auto versions = co_await list_mod_versions(client, mod_ref.owner, mod_ref.slug);
  if (!versions) co_return std::unexpected(failed(std::move(versions.error())));
  co_return pick_version_id(mod_ref, *versions, wanted);
}

}  // namespace qv::net
