#pragma once
// Look-ups shared by the demo's studio operations (projects, members, media, analytics, versions,
// uploads): a project by its id and a project's member list. Every helper here expects its caller
// to hold the demo state's lock and neither waits nor emits.
#include <algorithm>
#include <expected>
#include <string_view>
#include <vector>

#include "qv/backend/studio/creator_project.hpp"
#include "qv/backend/studio/studio_member.hpp"
#include "qv/core/session/session_records.hpp"
#include "qv/demo/demo_state.hpp"

namespace qv::demo {

// NOT_FOUND "Project not found.".
inline AppError studio_project_not_found() { return demo_error(backend::ErrorCode::NotFound, "Project not found."); }

// The first studio project whose id equals `id` byte for byte, or null.
inline backend::StudioProject* find_studio_project(DemoState& state, std::string_view id) {
  auto found = std::ranges::find(state.projects, id, &backend::StudioProject::id);
  return found == state.projects.end() ? nullptr : &*found;
}
inline const backend::StudioProject* find_studio_project(const DemoState& state, std::string_view id) {
  auto found = std::ranges::find(state.projects, id, &backend::StudioProject::id);
  return found == state.projects.end() ? nullptr : &*found;
}

// The same, or "Project not found.".
inline std::expected<backend::StudioProject*, AppError> require_studio_project(DemoState& state, std::string_view id) {
  if (auto* project = find_studio_project(state, id)) return project;
  return std::unexpected(studio_project_not_found());
}

// The project's stored member list (also when it is empty), or, for a project without one, the
// signed-in creator alone as its owner, not pending. Nothing is stored.
std::vector<backend::StudioMember> demo_project_members(const DemoState& state, std::string_view project_id,
                                                        const core::AuthUser& user);

}  // namespace qv::demo
