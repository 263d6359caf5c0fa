#pragma once
// The creator studio's project, member, media and analytics commands. Each reads its arguments,
// awaits the backend operation of its own name and answers the record as compact JSON (null for
// operations without a value); only studio_media_add works on its own first: it checks a picked
// image, or writes an edited image to a private temporary file on the blocking pool, and removes
// that file once the operation has answered.
#include "qv/commands/app_state.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::commands {

// studio_projects_list, studio_project_get, studio_project_create, studio_project_update,
// studio_project_delete, studio_project_transfer, studio_members_list, studio_member_invite,
// studio_member_update, studio_member_remove, studio_analytics, studio_media_add,
// studio_media_remove, studio_media_arrange.
void add_studio_project_commands(CommandTable& table, AppState& state, platform::Runtime& runtime);

}  // namespace qv::commands
