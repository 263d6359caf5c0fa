#include "qv/backend/real_backend/real_backend.hpp"

// Changes of a creator's project on the web API (create, update, delete, transfer) and its
// download analytics. Each operation begins with the sign-in guard and its own checks, so that a
// refused input sends nothing; create and update answer the project's page as it stands after the
// change.
#include <fmt/format.h>

#include "qv/backend/studio/studio_checks.hpp"
#include "qv/backend/studio/studio_project_pages.hpp"
#include "qv/backend/studio/studio_version_edits.hpp"
#include "qv/net/client/reply_decoders.hpp"

namespace qv::backend {

namespace {

// Sends `body` and reads the answer as the changed project.
StudioTask<CreatorProject> send_project_change(net::ApiClient client, std::string method, std::string path, json::JsonValue body) {
  auto sending = client.send_for_record<CreatorProject>(std::move(method), std::move(path), std::move(body), true);
  auto project = co_await std::move(sending);
  if (!project) co_return std::unexpected(studio_net_failure(std::move(project.error())));
  co_return std::move(*project);
}

}  // namespace

AsyncResult<StudioProject> RealBackend::studio_project_create(StudioProjectDraft project) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto client = studio_api_client(*this);
  if (!client) co_return std::unexpected(std::move(client.error()));
  auto sending = send_project_change(*client, "POST", "/v1/projects", project_draft_body(project));
  auto created = co_await std::move(sending);
  if (!created) co_return std::unexpected(std::move(created.error()));
  auto assembling = assemble_project_page(*client, std::move(*created));
  co_return co_await std::move(assembling);
}

AsyncResult<StudioProject> RealBackend::studio_project_update(std::string project_id, StudioProjectPatch patch) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  if (auto checked = check_project_patch(patch); !checked) co_return std::unexpected(std::move(checked.error()));
  auto segment = studio_id_segment(project_id, "project");
  if (!segment) co_return std::unexpected(std::move(segment.error()));
  auto client = studio_api_client(*this);
  if (!client) co_return std::unexpected(std::move(client.error()));
  auto sending = send_project_change(*client, "PATCH", "/v1/projects/" + *segment, project_patch_body(patch));
  auto updated = co_await std::move(sending);
  if (!updated) co_return std::unexpected(std::move(updated.error()));
  auto assembling = assemble_project_page(*client, std::move(*updated));
  co_return co_await std::move(assembling);
}

AsyncResult<void> RealBackend::studio_project_delete(std::string project_id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto segment = studio_id_segment(project_id, "project");
  if (!segment) co_return std::unexpected(std::move(segment.error()));
  auto client = studio_api_client(*this);
  if (!client) co_return std::unexpected(std::move(client.error()));
  auto sending = client->send("DELETE", "/v1/projects/" + *segment, true);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(studio_net_failure(std::move(answer.error())));
  co_return std::expected<void, AppError>{};
}

AsyncResult<void> RealBackend::studio_project_transfer(std::string project_id, std::string to_handle) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto handle = normalize_handle(to_handle);
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  auto segment = studio_id_segment(project_id, "project");
  if (!segment) co_return std::unexpected(std::move(segment.error()));
  auto client = studio_api_client(*this);
  if (!client) co_return std::unexpected(std::move(client.error()));
  json::Object body;
  body.insert_or_assign("to", std::move(*handle));
  auto sending = send_project_change(*client, "POST", "/v1/projects/" + *segment + "/transfer", json::JsonValue(std::move(body)));
  auto transferred = co_await std::move(sending);
  if (!transferred) co_return std::unexpected(std::move(transferred.error()));
  co_return std::expected<void, AppError>{};
}

AsyncResult<StudioAnalytics> RealBackend::studio_analytics(std::string project_id, std::uint32_t days) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  if (auto checked = check_analytics_days(days); !checked) co_return std::unexpected(std::move(checked.error()));
  auto segment = studio_id_segment(project_id, "project");
  if (!segment) co_return std::unexpected(std::move(segment.error()));
  auto client = studio_api_client(*this);
  if (!client) co_return std::unexpected(std::move(client.error()));
  const auto [from, to] = analytics_default_range(days);
  auto asking = client->get_json(fmt::format("/v1/projects/{}/analytics?from={}&to={}", *segment, from, to), true);
  auto reply = co_await std::move(asking);
  if (!reply) co_return std::unexpected(studio_net_failure(std::move(reply.error())));
  co_return reshape<StudioAnalytics>(*reply);
}

}  // namespace qv::backend
