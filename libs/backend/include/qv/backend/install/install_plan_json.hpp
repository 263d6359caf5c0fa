#pragma once
// Reading the install plan the page reviews: the core's plan is written as JSON and read back as
// the page's record, so a core record that no longer fits the page's shape is caught here rather
// than in the page. Also the readers of the plan's conflicts and issues that other records share.
#include <expected>
#include <vector>

#include "qv/backend/install/install_plan.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/shared/issue_severity_json.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::core {

using namespace qv::core_types;
struct InstallPlan;
}

namespace qv::backend {

// The core's plan as a JSON object value: "planId", "root" {"ref", "version", "versionId"}, "items"
// (each with all eleven members, "scanStatus" and "verifiedCreator" null when unknown),
// "totalBytes", "compat", "requiresCodeConsent", "conflicts" and "issues".
json::JsonValue install_plan_value(const core::InstallPlan& plan);

// The page's plan read back from that value, or INTERNAL "unexpected data shape: {}" with the
// reader's message. The plan the core stored is not touched, so it stays executable whatever
// happens here.
std::expected<InstallPlan, AppError> reshape_install_plan(const core::InstallPlan& plan);

}  // namespace qv::backend

// A plan's conflicts are read back with the rest of the plan: the plan's reshape reads the whole
// plan, while the account of the plan's parts has conflicts written only. Nothing the page gets
// changes: what is read is what was just written.
template <>
struct qv::json::Record<qv::backend::PlanConflict> {
  using R = qv::backend::PlanConflict;
  static constexpr std::string_view name = "PlanConflict";
  static constexpr auto fields = std::tuple{json::field("ref", &R::ref), json::field("reason", &R::reason)};
};

// {"code" (absent or null when none), "severity", "message"}; as an array the same members in
// that order.
template <>
struct qv::json::Record<qv::core::Issue> {
  using R = qv::core::Issue;
  static constexpr std::string_view name = "Issue";
  static constexpr auto fields = std::tuple{
      json::field("code", &R::code),
      json::field("severity", &R::severity, json::required),
      json::field("message", &R::message),
  };
};

namespace qv::backend {

// The plan's "conflicts": a list of {"ref", "reason"} records (or [ref, reason] pairs).
json::Status read_conflict_ref_value(json::Reader& r, std::vector<RefReason>& out);
// The plan's "issues": a list of Issue records; the first element that does not read ends the read.
json::Status read_issue_value(json::Reader& r, std::vector<core::Issue>& out);
// The "issues" element of a plan given in its array form, read with read_issue_value. The plan's
// reader calls it only for an element that is there; an array that ends before it is too short.
json::Status next_issue_from_values(json::Reader& element, std::vector<core::Issue>& out);

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::InstallPlan> {
  using R = qv::backend::InstallPlan;
  static constexpr std::string_view name = "InstallPlan";
  static constexpr auto fields = std::tuple{
      json::field("planId", &R::plan_id),
      json::field("root", &R::root),
      json::field("items", &R::items, json::required),
      json::field("totalBytes", &R::total_bytes, json::required),
      json::field("compat", &R::compat, json::required),
      json::field("requiresCodeConsent", &R::requires_code_consent, json::required),
      json::field("conflicts", &R::conflicts, json::required, qv::backend::read_conflict_ref_value),
      json::field("issues", &R::issues, json::required, qv::backend::read_issue_value,
                  qv::backend::next_issue_from_values),
  };
};
