#pragma once
// Command replies written straight from typed records into compact JSON text, members in the
// record's declared order (unlike events, whose members arrive sorted).
#include <string>

#include "qv/backend/auth_state.hpp"
#include "qv/backend/creator_project.hpp"
#include "qv/backend/imported_profile.hpp"
#include "qv/backend/install_plan.hpp"
#include "qv/backend/load_order.hpp"
#include "qv/backend/settings.hpp"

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
// {"ref", "version", "enabled", "options"} with the options in ascending key order.
std::string profile_detail_to_json(const backend::ImportedProfile& imported);

// For studio_project_get, _create and _update: 21 members in declared order; "licenseText" and
// each link only when present; "thumbnailUrl" and "latestVersion" null when absent; a rating
// average that is absent or not finite is null.
std::string creator_project_to_json(const backend::CreatorProject& project);

// For load_order_get, _move, _auto_sort and _set_locked: "profileId", "entries", "issues" (each
// {"severity", "message", "refs"}).
std::string load_order_to_json(const backend::LoadOrder& order);

// Member writers into an object being written: "severity" ("error" or "warning"), and "issues"
// as a list of {"code" (only when known), "severity", "message"}.
void write_severity_field(manifest::JsonTextObject& object, core::IssueSeverity severity);
void write_issues_field(manifest::JsonTextObject& object, const std::vector<core::Issue>& issues);

}  // namespace qv::commands
