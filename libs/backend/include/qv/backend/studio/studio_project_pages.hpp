#pragma once
// Reading a creator's project from the web API for the studio's pages: its versions, its gallery,
// and the whole page assembled from the project record. Every failure of a request or of its
// reply is the AppError that the web API client's error maps to; ids go into paths as one
// form-encoded segment (studio_id_segment).
#include <expected>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/studio/creator_project.hpp"
#include "qv/backend/studio/studio_records.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/net/client/net_error.hpp"

namespace qv::backend {

class RealBackend;

template <class T>
using StudioTask = asio::awaitable<std::expected<T, AppError>>;

// The client's error as the page receives it (through the core's error kinds).
AppError studio_net_failure(net::NetError error);

// The wired web API client (with the signed-in session's tokens); INTERNAL in recovery mode or
// when the client is not running.
std::expected<net::ApiClient, AppError> studio_api_client(const RealBackend& backend);

// GET "/v1/projects/{id}/versions": every version, in the reply's order.
StudioTask<std::vector<VersionDraft>> fetch_project_versions(net::ApiClient client, std::string project_id);

// GET "/v1/projects/{id}/media" ({"items": [...]} or a bare array): the gallery without videos, in
// the reply's order. A 404 is an empty gallery.
StudioTask<std::vector<StudioMediaItem>> fetch_project_media(net::ApiClient client, std::string project_id);

// The page of a project record: its versions and gallery are read at the same time (for the
// record's own id); the first of the two to fail ends the page with its error and the other is
// dropped. A kind that is none of the eight kinds is INTERNAL "unexpected data shape: {}"; links
// that do not read leave the page without links.
StudioTask<StudioProject> assemble_project_page(net::ApiClient client, CreatorProject project);

}  // namespace qv::backend
