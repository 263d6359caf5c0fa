#pragma once
// Command replies written straight from typed records into compact JSON text, members in the
// record's declared order (unlike events, whose members arrive sorted).
#include <string>

#include "qv/backend/account/auth_state.hpp"
#include "qv/backend/studio/creator_project.hpp"
#include "qv/backend/deploy/deploy_preview.hpp"
#include "qv/backend/deploy/deploy_verify_report.hpp"
#include "qv/backend/jobs/job_started.hpp"
#include "qv/backend/library_records/imported_profile.hpp"
#include "qv/backend/install/install_plan.hpp"
#include "qv/backend/library_records/load_order.hpp"
#include "qv/backend/settings/settings.hpp"
#include "qv/backend/studio/studio_member.hpp"
#include "qv/backend/studio/studio_package_records.hpp"
#include "qv/backend/games/launch_setup_record.hpp"
#include "qv/backend/library_records/profile_record.hpp"
#include "qv/game/larp_config.hpp"

namespace qv::commands {

// All 17 members always; an unlimited bandwidth is null. For settings_get and settings_set.
std::string settings_to_json(const backend::Settings& settings);
// "state" first, then the state's own members; "userCode" and "verificationUri" only when known;
// "user" null for an expired session without a user. For the sign-in commands.
std::string auth_state_to_json(const backend::AuthState& state);

// For install_plan, profile_missing_plan, collection_install_plan and loader_install: "planId",
// "root", "items", "totalBytes", "compat", "requiresCodeConsent", "conflicts", "issues".
std::string install_plan_to_json(const backend::InstallPlan& plan);

// For profiles_import and profiles_import_file: the profile's members, then "missing": each
// {"ref", "version", "enabled", "options"} with the options in ascending key order, "options" left
// out when the mod has no option values.
std::string profile_detail_to_json(const backend::ImportedProfile& imported);

// For studio_project_get, _create and _update: 21 members in declared order; "licenseText" and
// each link only when present; "thumbnailUrl" and "latestVersion" null when absent; a rating
// average that is absent or not finite is null.
std::string creator_project_to_json(const backend::StudioProject& project);

// For load_order_get, _move, _auto_sort and _set_locked: "profileId", "entries", "issues" (each
// {"severity", "message", "refs"}).
std::string load_order_to_json(const backend::LoadOrder& order);

// For launch_setup_get and launch_setup_set: "installId", "method" (null when none), "program"
// (null), "issues" (each {"code", "message"}), "ready", "directLaunch", "launcherRoot" (null),
// "update" (null).
std::string launch_setup_to_json(const backend::LaunchSetup& setup);

// For studio_member_invite and studio_member_update: "userId", "handle", "displayName" (null),
// "avatarUrl" (null), "role", "pending".
std::string member_to_json(const backend::StudioMember& member);

// For studio_build_package and studio_package_inspect: "path", "sha256", "sizeBytes",
// "filesCount", "issues" (each {"severity", "path", "message", "code" only when present}),
// "version" only when known.
std::string package_build_to_json(const backend::PackageBuild& package);

// For profiles_create, profiles_rename and profiles_switch: the profile's eight members.
std::string profile_to_json(const backend::Profile& profile);

// For larp_config_get, larp_config_save and larp_game_directory_sync: "root", "gameDirectory"
// (null), "gameDirectoryRevision", "documents", each with its "fields"; a bound that is absent or
// not finite is null.
std::string launcher_config_to_json(const game::LarpConfigView& view);

// For deploy_preview: "upToDate", "add", "replace", "remove", "conflicts" (each {"target",
// "winner", "losers"}), "issues".
std::string deploy_preview_to_json(const backend::DeployPreview& preview);

// For deploy_verify: "ok", "changed" (each {"path", "kind"}).
std::string deploy_verify_report_to_json(const backend::DeployVerifyReport& report);

// The member "issues" into an object being written: a list of {"code" (only when known),
// "severity", "message"}.
void write_issues_field(manifest::JsonTextObject& object, const std::vector<core::Issue>& issues);

}  // namespace qv::commands
