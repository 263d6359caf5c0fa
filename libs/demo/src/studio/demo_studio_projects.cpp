#include "demo_studio_projects.hpp"

namespace qv::demo {

std::vector<backend::StudioMember> demo_project_members(const DemoState& state, std::string_view project_id,
                                                        const core::AuthUser& user) {
  if (auto stored = state.project_members.find(std::string(project_id)); stored != state.project_members.end()) {
    return stored->second;
  }
  backend::StudioMember owner;
  owner.user_id = user.id;
  owner.handle = user.handle.value_or(std::string());
  owner.display_name = user.display_name;
  owner.avatar_url = user.avatar_url;
  owner.role = backend::MemberRole::owner;
  owner.pending = false;
  return {std::move(owner)};
}

}  // namespace qv::demo
