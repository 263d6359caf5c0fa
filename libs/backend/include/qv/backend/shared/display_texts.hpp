#pragma once
// Small texts the application layer makes for display and logs: HTML-escaped text, a studio
// package path in its display form, mod references as texts, the debug text of a follow's kind, the refusal of a profile code and the
// log form of a deploy recovery's outcome.
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/shared/operation_choices.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::backend {

// "&" "<" ">" and the double quote as entities, the ampersand first; the single quote stays.
std::string escape_html(std::string_view text);

// "content/0/textures/a.dds" becomes "0:/textures/a.dds": a leading "content/" goes, then the first
// "/" becomes ":/"; a rest without "/" stays as it is.
std::string split_content_path(std::string_view path);

// Each reference as "owner/slug", in the same order.
std::vector<std::string> display_all_to_strings(const std::vector<manifest::RefParts>& refs);

// "Project" or "User": the kind as debug texts and the demo's follow keys spell it.
std::string_view follow_target_kind_debug_text(FollowTargetKind kind);

// VALIDATION "That isn't a valid Quorvel profile code." without details.
AppError invalid_profile_code_error();

// NothingToDo | RolledForward { deploy: "…", ops: N } | RolledBack { deploy: "…", reason: "…" }
std::string recovery_outcome_debug_text(const core_types::RecoveryOutcome& outcome);

}  // namespace qv::backend
