#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/shared/value_writers.hpp"

// The members of a creator's project on the web API: list, invite, change of role, removal. The
// owner role is refused before anything else (ownership moves only by a transfer); the service
// answers an invite or a change with the project's whole member list, from which the member
// concerned is picked.
#include "qv/backend/studio/studio_checks.hpp"
#include "qv/backend/studio/studio_project_pages.hpp"
#include "qv/backend/studio/studio_version_edits.hpp"
#include "qv/net/client/reply_decoders.hpp"
#include "qv/platform/ascii.hpp"

namespace qv::backend {

namespace {

std::string members_path(std::string_view project_segment) { return "/v1/projects/" + std::string(project_segment) + "/members"; }

// "/v1/projects/{project}/members/{user}", both ids as one segment each.
std::expected<std::string, AppError> member_path(std::string_view project_id, std::string_view user_id) {
  auto segment = studio_id_segment(project_id, "project");
  if (!segment) return std::unexpected(std::move(segment.error()));
  auto user_segment = studio_id_segment(user_id, "user");
  if (!user_segment) return std::unexpected(std::move(user_segment.error()));
  return members_path(*segment) + "/" + *user_segment;
}

// The members the service lists after a change sent with `method` and `body`.
StudioTask<std::vector<Member>> send_member_change(net::ApiClient client, std::string method, std::string path, json::JsonValue body) {
  auto sending = client.send_for_items<Member>(std::move(method), std::move(path), std::move(body), true);
  auto members = co_await std::move(sending);
  if (!members) co_return std::unexpected(studio_net_failure(std::move(members.error())));
  co_return std::move(*members);
}

json::JsonValue role_body(MemberRole role) {
  json::Object body;
  body.insert_or_assign("role", member_role_to_json(role));
  return json::JsonValue(std::move(body));
}

}  // namespace

AsyncResult<std::vector<StudioMember>> RealBackend::studio_members_list(std::string project_id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto segment = studio_id_segment(project_id, "project");
  if (!segment) co_return std::unexpected(std::move(segment.error()));
  auto client = studio_api_client(*this);
  if (!client) co_return std::unexpected(std::move(client.error()));
  auto sending = client->send("GET", members_path(*segment), true);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(studio_net_failure(std::move(answer.error())));
  auto members = net::decode_items_body<Member>(*answer);
  if (!members) co_return std::unexpected(studio_net_failure(std::move(members.error())));
  std::vector<StudioMember> out;
  out.reserve(members->size());
  for (auto& member : *members) out.push_back(studio_member_from_web(std::move(member)));
  co_return out;
}

AsyncResult<StudioMember> RealBackend::studio_member_invite(std::string project_id, std::string handle, MemberRole role) {
  if (auto refused = check_invite_role(role); !refused) co_return std::unexpected(std::move(refused.error()));
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto normalized = normalize_handle(handle);
  if (!normalized) co_return std::unexpected(std::move(normalized.error()));
  auto segment = studio_id_segment(project_id, "project");
  if (!segment) co_return std::unexpected(std::move(segment.error()));
  auto client = studio_api_client(*this);
  if (!client) co_return std::unexpected(std::move(client.error()));
  json::Object body;
  body.insert_or_assign("handle", *normalized);
  body.insert_or_assign("role", member_role_to_json(role));
  auto sending = send_member_change(*client, "POST", members_path(*segment), json::JsonValue(std::move(body)));
  auto members = co_await std::move(sending);
  if (!members) co_return std::unexpected(std::move(members.error()));
  for (auto& member : *members) {
    if (member.handle && platform::ascii_iequal(*member.handle, *normalized)) co_return studio_member_from_web(std::move(member));
  }
  co_return std::unexpected(AppError{ErrorCode::Internal, "the platform didn't return the new member", std::nullopt});
}

AsyncResult<StudioMember> RealBackend::studio_member_update(std::string project_id, std::string user_id, MemberRole role) {
  if (auto refused = check_member_update_role(role); !refused) co_return std::unexpected(std::move(refused.error()));
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto path = member_path(project_id, user_id);
  if (!path) co_return std::unexpected(std::move(path.error()));
  auto client = studio_api_client(*this);
  if (!client) co_return std::unexpected(std::move(client.error()));
  auto sending = send_member_change(*client, "PATCH", std::move(*path), role_body(role));
  auto members = co_await std::move(sending);
  if (!members) co_return std::unexpected(std::move(members.error()));
  for (auto& member : *members) {
    if (member.user_id == user_id) co_return studio_member_from_web(std::move(member));
  }
  co_return std::unexpected(AppError{ErrorCode::NotFound, "Member not found.", std::nullopt});
}

AsyncResult<void> RealBackend::studio_member_remove(std::string project_id, std::string user_id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto path = member_path(project_id, user_id);
  if (!path) co_return std::unexpected(std::move(path.error()));
  auto client = studio_api_client(*this);
  if (!client) co_return std::unexpected(std::move(client.error()));
  // Sent without a body, so through send: the client's send_with_body always carries a JSON body,
  // though the members' table names send_with_body for this request.
  auto sending = client->send("DELETE", std::move(*path), true);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(studio_net_failure(std::move(answer.error())));
  co_return std::expected<void, AppError>{};
}

}  // namespace qv::backend
