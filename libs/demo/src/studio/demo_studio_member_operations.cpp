// The demo's project members: the list, an invitation by handle, a change of role and a removal
// (which also cancels an invitation). A project without a stored list has the signed-in creator as
// its one owner; the first change stores the whole list under the project. Invitations stay
// pending: nothing in the demo accepts them.
#include <algorithm>

#include <fmt/format.h>

#include "demo_studio_projects.hpp"
#include "qv/backend/studio/studio_checks.hpp"
#include "qv/backend/shared/demo_lookups.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_ids.hpp"

namespace qv::demo {

using backend::AsyncResult;
using backend::ErrorCode;
using backend::MemberRole;

namespace {

constexpr std::size_t kMaxProjectMembers = 20;

AppError member_not_found() { return demo_error(ErrorCode::NotFound, "Member not found."); }

// The project's member list, or "Project not found.".
std::expected<std::vector<backend::StudioMember>, AppError> members_of_project(const DemoState& state,
                                                                               std::string_view project_id,
                                                                               const core::AuthUser& user) {
  if (find_studio_project(state, project_id) == nullptr) return std::unexpected(studio_project_not_found());
  return demo_project_members(state, project_id, user);
}

}  // namespace

AsyncResult<std::vector<backend::StudioMember>> DemoBackend::studio_members_list(std::string project_id) {
  auto user = require_creator();
  if (!user) co_return std::unexpected(std::move(user.error()));
  auto locked = lock_state();
  co_return members_of_project(*locked, project_id, *user);
}

AsyncResult<backend::StudioMember> DemoBackend::studio_member_invite(std::string project_id, std::string handle,
                                                                     MemberRole role) {
  auto user = require_creator();
  if (!user) co_return std::unexpected(std::move(user.error()));
  auto normalized = backend::normalize_handle(handle);
  if (!normalized) co_return std::unexpected(std::move(normalized.error()));
  if (auto allowed = backend::check_invite_role(role); !allowed) co_return std::unexpected(std::move(allowed.error()));

  auto locked = lock_state();
  auto members = members_of_project(*locked, project_id, *user);
  if (!members) co_return std::unexpected(std::move(members.error()));
  if (backend::any_item_with_id(*members, *normalized)) {
    co_return std::unexpected(demo_error(ErrorCode::Conflict, fmt::format("@{} is already on the team.", *normalized)));
  }
  if (members->size() >= kMaxProjectMembers) {
    co_return std::unexpected(demo_error(ErrorCode::Validation, "A project can have at most 20 members."));
  }
  backend::StudioMember invited;
  invited.user_id = demo_user_id(*normalized);
  invited.handle = std::move(*normalized);
  invited.role = role;
  invited.pending = true;
  members->push_back(invited);
  locked->project_members.insert_or_assign(project_id, std::move(*members));
  co_return invited;
}

AsyncResult<backend::StudioMember> DemoBackend::studio_member_update(std::string project_id, std::string user_id,
                                                                     MemberRole role) {
  auto user = require_creator();
  if (!user) co_return std::unexpected(std::move(user.error()));
  if (auto allowed = backend::check_member_update_role(role); !allowed) co_return std::unexpected(std::move(allowed.error()));

  auto locked = lock_state();
  auto members = members_of_project(*locked, project_id, *user);
  if (!members) co_return std::unexpected(std::move(members.error()));
  auto member = std::ranges::find(*members, user_id, &backend::StudioMember::user_id);
  if (member == members->end()) co_return std::unexpected(member_not_found());
  if (member->role == MemberRole::owner) {
    co_return std::unexpected(demo_error(ErrorCode::Conflict, "The owner's role can't be changed."));
  }
  member->role = role;
  backend::StudioMember changed = *member;
  locked->project_members.insert_or_assign(project_id, std::move(*members));
  co_return changed;
}

AsyncResult<void> DemoBackend::studio_member_remove(std::string project_id, std::string user_id) {
  auto user = require_creator();
  if (!user) co_return std::unexpected(std::move(user.error()));

  auto locked = lock_state();
  auto members = members_of_project(*locked, project_id, *user);
  if (!members) co_return std::unexpected(std::move(members.error()));
  auto member = std::ranges::find(*members, user_id, &backend::StudioMember::user_id);
  if (member == members->end()) co_return std::unexpected(member_not_found());
  if (member->role == MemberRole::owner) co_return std::unexpected(demo_error(ErrorCode::Conflict, "A project needs its owner."));
  std::erase_if(*members, [&](const backend::StudioMember& m) { return m.user_id == user_id; });
  locked->project_members.insert_or_assign(project_id, std::move(*members));
  co_return std::expected<void, AppError>{};
}

}  // namespace qv::demo
