// The deploy preview and the verify report as the page receives them, made from the core's plan
// and the deploy engine's findings.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "qv/backend/deploy_preview.hpp"
#include "qv/backend/deploy_verify_report.hpp"
#include "qv/core/deploy_service.hpp"
#include "qv/core_types/folded_text.hpp"

namespace qv::backend {

namespace {

std::string deploy_change_path(const core_types::DeployTarget& target) {
  return fmt::format("{}:/{}", core_types::target_root_name(target.root), target.path);
}

}  // namespace

std::expected<DeployPreview, AppError> deploy_preview_of_plan(const core::DeploymentPlan& plan) {
  const core::DeployPreview core_preview = core::deploy_preview_of(plan);
  for (std::uint64_t count : {core_preview.add, core_preview.replace, core_preview.remove}) {
    if (count > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(AppError{
          ErrorCode::Internal,
          fmt::format("unexpected data shape: invalid value: integer `{}`, expected u32", count), std::nullopt});
    }
  }
  auto conflicts = FileConflict::deserialize(FileConflict::to_value_list(core_preview.conflicts));
  if (!conflicts) {
    return std::unexpected(
        AppError{ErrorCode::Internal, fmt::format("unexpected data shape: {}", conflicts.error().message), std::nullopt});
  }
  DeployPreview preview;
  preview.up_to_date = core_preview.up_to_date;
  preview.add = core_preview.add;
  preview.replace = core_preview.replace;
  preview.remove = core_preview.remove;
  preview.conflicts = std::move(*conflicts);
  preview.issues.reserve(core_preview.issues.size());
  for (const auto& issue : core_preview.issues) {
    core::Issue out{issue.message, issue.severity, std::nullopt};
    if (auto code = core::deploy_issue_code_text(issue.kind)) out.code = std::string(*code);
    preview.issues.push_back(std::move(out));
  }
  return preview;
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
