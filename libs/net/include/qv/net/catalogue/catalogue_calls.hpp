#pragma once
// The platform operations that read the catalogue: dependency and loader resolution, the update
// check, a mod's details with its version listing, a version's details and the version lookup.
// Each is lazy (nothing is sent before it is awaited) and ends with the core's records or error.
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "qv/core/install/install_plan_records.hpp"
#include "qv/core/install/remote_records.hpp"
#include "qv/core/install/resolve_request.hpp"
#include "qv/core/updates/update_check_request.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/web/update_records.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/net/catalogue/mod_records.hpp"
#include "qv/net/catalogue/version_records.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/platform/semver.hpp"

namespace qv::net {

// A successful answer's body that does not read as expected: UnexpectedResponse with the
// answer's address and the reader's message.
NetError unreadable_answer(const platform::http::Response& response, const json::Error& error);

// POST "/v1/resolve".
asio::awaitable<core_types::CoreResult<core::ResolvedGraph>> resolve_dependencies(ApiClient client,
                                                                           core::ResolveRequest request);
// POST "/v1/resolve" for "loader:{id}": the project the plan names ("requested" first, else the
// first item); none for an empty plan, a ref that is no mod reference, or a 404 or 422 answer.
asio::awaitable<core_types::CoreResult<std::optional<manifest::RefParts>>> resolve_loader_project(
    ApiClient client, std::string loader_id, std::optional<manifest::BuildVersion> game_build);
// POST "/v1/updates/check".
asio::awaitable<core_types::CoreResult<std::vector<core_types::UpdateCandidate>>> check_mod_updates_call(
    ApiClient client, core::UpdateCheckRequest request);

// GET "/v1/mods/{owner}/{slug}" read as a ModDetail.
asio::awaitable<std::expected<ModDetail, NetError>> fetch_mod_detail(ApiClient client, std::string owner,
                                                                     std::string slug);
// GET "/v1/mods/{owner}/{slug}/versions": a bare array or {"items": [...]}.
asio::awaitable<std::expected<std::vector<VersionSummary>, NetError>> list_mod_versions(ApiClient client,
                                                                                       std::string owner,
                                                                                       std::string slug);
// The details and the listing at the same time; the first failure ends both.
asio::awaitable<core_types::CoreResult<core::RemoteMod>> fetch_remote_mod(ApiClient client, manifest::RefParts mod_ref);
// GET "/v1/versions/{id}" (a space in the id written "+"); none for a 404 answer.
asio::awaitable<core_types::CoreResult<std::optional<core::RemoteVersionDetail>>> fetch_version_detail(ApiClient client,
                                                                                                std::string id);
// The listing, then pick_version_id.
asio::awaitable<core_types::CoreResult<std::string>> find_version_id(ApiClient client, manifest::RefParts mod_ref,
                                                               std::optional<platform::Version> wanted);

}  // namespace qv::net
