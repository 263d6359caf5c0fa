// The deploy preview and the verify report as the page receives them, made from the core's plan
// and the deploy engine's findings.
#include "qv/backend/deploy/deploy_preview.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "qv/backend/deploy/deploy_verify_report.hpp"
#include "qv/backend/shared/value_writers.hpp"
#include "qv/backend/studio/studio_records.hpp"
#include "qv/core/deploy/deploy_service.hpp"
#include "qv/core_types/common/folded_text.hpp"

namespace qv::backend {

namespace {

std::string deploy_change_path(const core_types::DeployTarget& target) {
  return fmt::format("{}:/{}", core_types::target_root_name(target.root), target.path);
}

}  // namespace

std::expected<DeployPreview, AppError> deploy_preview_of_plan(const core::DeploymentPlan& plan) {
  const core::DeployPreview core_preview = core::deploy_preview_of(plan);
  json::Object o;
  o.insert_or_assign("upToDate", core_preview.up_to_date);
  o.insert_or_assign("add", core_preview.add);
  o.insert_or_assign("replace", core_preview.replace);
  o.insert_or_assign("remove", core_preview.remove);
  put_conflicts_field(o, core_preview.conflicts);
  put_issues_field(o, core_preview.issues);
  return reshape<DeployPreview>(json::JsonValue(std::move(o)));
}

json::Status read_preview_conflicts(json::Reader& r, std::vector<FileConflict>& out) {
  auto value = r.read_value();
  if (!value) return std::unexpected(std::move(value.error()));
  auto conflicts = FileConflict::deserialize(*value);
  if (!conflicts) return std::unexpected(std::move(conflicts.error()));
  out = std::move(*conflicts);
  return {};
}

std::string_view deploy_change_kind_name(DeployChangeKind kind) {
  static constexpr std::array<std::string_view, 3> names{"modified", "missing", "unexpected"};
  return names[static_cast<std::size_t>(kind)];
}

DeployVerifyReport deploy_verify_report(const std::vector<core_types::DriftFinding>& drifted,
                                        const std::vector<core_types::DeployTarget>& unexpected) {
  std::vector<DeployChange> changes;
  changes.reserve(drifted.size() + unexpected.size());
  for (const auto& finding : drifted) {
    const DeployChangeKind kind =
        finding.kind == core_types::DriftKind::TargetModified ? DeployChangeKind::modified : DeployChangeKind::missing;
    changes.push_back(DeployChange{deploy_change_path(finding.target), kind});
  }
  for (const auto& target : unexpected) changes.push_back(DeployChange{deploy_change_path(target), DeployChangeKind::unexpected});
  std::stable_sort(changes.begin(), changes.end(),
                   [](const DeployChange& a, const DeployChange& b) { return a.path < b.path; });
  changes.erase(std::unique(changes.begin(), changes.end()), changes.end());
  DeployVerifyReport report;
  report.ok = changes.empty();
  report.changed = std::move(changes);
  return report;
}

}  // namespace qv::backend
