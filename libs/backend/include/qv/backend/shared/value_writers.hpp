#pragma once
// The JSON values the application layer builds by hand for the page, the web service and its own
// files: small enumerations, the game build and list members put into objects under construction. Object values keep their members in key order, so the
// order of putting carries no meaning.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/library_records/install_plan_records.hpp"
#include "qv/backend/shared/operation_choices.hpp"
#include "qv/backend/studio/creator_project.hpp"
#include "qv/backend/studio/studio_package_records.hpp"
#include "qv/backend/studio/studio_status_records.hpp"
#include "qv/core/install/install_plan_records.hpp"
#include "qv/core/install/install_service.hpp"
#include "qv/core/updates/compat_status.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/core_types/library/build_version.hpp"
#include "qv/manifest/writers/stored_records.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

// "public", "unlisted", "private".
std::string_view visibility_name(CollectionVisibility visibility);

// The package check's issues as the "details" of an error: each {"severity", "path", "message",
// "code" only when present}.
json::JsonValue field_errors_to_json(const std::vector<PackageIssue>& issues);

// The text, or null when there is none.
json::JsonValue text_or_null(const std::optional<std::string>& text);

json::JsonValue member_role_to_json(MemberRole role);
json::JsonValue visibility_to_json(CollectionVisibility visibility);
json::JsonValue release_channel_to_json(ReleaseChannel channel);
// {"status": "known" | "unknown" | "prerelease", "version": text or null}.
json::JsonValue game_build_to_json(const core_types::GameBuildState& build);

// "visibility": the listing the creator chose ("published", "unlisted" or "archived"), or null when
// none is given.
void put_visibility_field(json::Object& object, std::optional<ProjectVisibility> visibility);
// "validation": [{"severity", "path", "message"}].
void put_validation_field(json::Object& object, const std::vector<VersionValidationIssue>& issues);
// "conflicts" of a plan: [{"ref", "reason"}] in the plan's order.
void put_plan_conflicts_field(json::Object& object, const std::vector<core::RefReason>& conflicts);
// "issues": [{"code" (left out when the issue has none), "severity", "message"}] in the list's
// order. A deploy issue's code is the text of its kind; a kind past the known codes has none.
void put_issues_field(json::Object& object, const std::vector<core::Issue>& issues);
void put_issues_field(json::Object& object, const std::vector<core_types::DeployIssue>& issues);
// "compat" of a plan item: "compatible", "needs_update", "incompatible" or "unknown".
void put_compat_field(json::Object& object, core::CompatStatus compat);
// "scanStatus" of a plan item: "clean", "pending", "flagged", or null when unknown.
void put_scan_status_field(json::Object& object, std::optional<manifest::ScanStatus> scan);

}  // namespace qv::backend
