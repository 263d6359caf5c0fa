#pragma once
// What a deploy of the active profile would do: counts of files to add, replace and remove, with the
// file conflicts and the issues of the plan and its preflight.
#include <cstdint>
#include <expected>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/install/install_plan_json.hpp"
#include "qv/backend/library_records/file_conflicts.hpp"
#include "qv/core/install/install_plan_records.hpp"
#include "qv/platform/json/reader.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::core {
struct DeploymentPlan;
}

namespace qv::backend {

struct DeployPreview {
  bool up_to_date = false;
  std::uint32_t add = 0;
  std::uint32_t replace = 0;
  std::uint32_t remove = 0;
  std::vector<FileConflict> conflicts;
  std::vector<core::Issue> issues;  // the plan's issues, then the preflight's
  friend bool operator==(const DeployPreview&, const DeployPreview&) = default;
};

// The record of a planned deploy, written as one JSON object value and read back: up to date
// exactly when the plan holds no file operation; each issue keeps its message, severity and code.
// A count past 32 bits does not read: INTERNAL
// "unexpected data shape: {}".
std::expected<DeployPreview, AppError> deploy_preview_of_plan(const core::DeploymentPlan& plan);

// The preview's "conflicts", read with FileConflict::deserialize.
json::Status read_preview_conflicts(json::Reader& r, std::vector<FileConflict>& out);

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::DeployPreview> {
  using R = qv::backend::DeployPreview;
  static constexpr std::string_view name = "DeployPreview";
  static constexpr auto fields = std::tuple{
      json::field("upToDate", &R::up_to_date),
      json::field("add", &R::add),
      json::field("replace", &R::replace),
      json::field("remove", &R::remove),
      json::field("conflicts", &R::conflicts, json::required, qv::backend::read_preview_conflicts),
      json::field("issues", &R::issues, json::required, qv::backend::read_issue_value),
  };
};
