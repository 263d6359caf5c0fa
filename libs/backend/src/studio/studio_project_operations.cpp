#include "qv/backend/real_backend/real_backend.hpp"

// The creator's projects on the web API: the list and one project's page (their changes and
// analytics are beside them, in the project edit operations). Each begins with the sign-in guard,
// then sends its request with the signed-in session; nothing is kept locally.
#include <fmt/format.h>

#include "qv/backend/studio/studio_checks.hpp"
#include "qv/backend/studio/studio_project_pages.hpp"
#include "qv/backend/studio/studio_version_edits.hpp"
#include "qv/net/client/reply_decoders.hpp"

namespace qv::backend {

AsyncResult<std::vector<StudioProjectListItem>> RealBackend::studio_projects_list() {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto client = studio_api_client(*this);
  if (!client) co_return std::unexpected(std::move(client.error()));
  auto sending = client->send("GET", "/v1/projects", true);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(studio_net_failure(std::move(answer.error())));
  auto listed = net::decode_record_body<CreatorProjectList>(*answer);
  if (!listed) co_return std::unexpected(studio_net_failure(std::move(listed.error())));
  std::vector<StudioProjectListItem> items;
  items.reserve(listed->items.size());
  for (const auto& project : listed->items) items.push_back(CreatorProject::from_wire(project));
  co_return items;
}

AsyncResult<StudioProject> RealBackend::studio_project_get(std::string project_id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto client = studio_api_client(*this);
  if (!client) co_return std::unexpected(std::move(client.error()));
  auto segment = studio_id_segment(project_id, "project");
  if (!segment) co_return std::unexpected(std::move(segment.error()));
  auto sending = client->send("GET", "/v1/projects/" + *segment, true);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(studio_net_failure(std::move(answer.error())));
  auto project = net::decode_record_body<CreatorProject>(*answer);
  if (!project) co_return std::unexpected(studio_net_failure(std::move(project.error())));
  auto assembling = assemble_project_page(*client, std::move(*project));
  co_return co_await std::move(assembling);
}

}  // namespace qv::backend
