// The verify report's order and its dropping of repeats, and the preview record's limits.
#include <gtest/gtest.h>

#include "qv/backend/deploy/deploy_preview.hpp"
#include "qv/backend/deploy/deploy_verify_report.hpp"
#include "qv/core/deploy/deployment_plan.hpp"
#include "qv/core_types/common/folded_text.hpp"
#include "qv/core_types/deploy/deploy_plan_issue.hpp"
#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::backend {
namespace {

core_types::DeployTarget verify_target(core_types::TargetRoot root, std::string path) { return core_types::DeployTarget{root, path, path}; }

core_types::DriftFinding drift_of(core_types::TargetRoot root, std::string path, core_types::DriftKind kind) {
  return core_types::DriftFinding{verify_target(root, std::move(path)), std::nullopt, std::nullopt, kind};
}

std::vector<std::string> listed_changes(const DeployVerifyReport& report) {
  std::vector<std::string> out;
  for (const auto& c : report.changed) out.push_back(c.path + " " + std::string(deploy_change_kind_name(c.kind)));
  return out;
}

TEST(DeployVerifyReport, ChangesAreSortedByPathBytesAndRepeatsOfPathAndKindDropped) {
  using core_types::DriftKind;
  using core_types::TargetRoot;
  const auto report = deploy_verify_report(
      {
          drift_of(TargetRoot::Game, "b.dat", DriftKind::TargetMissing),
          drift_of(TargetRoot::Game, "b.dat", DriftKind::SourceMissing),  // the same kind for the page
          drift_of(TargetRoot::Game, "a.dat", DriftKind::TargetModified),
          drift_of(TargetRoot::Game, "Z.dat", DriftKind::TargetModified),
          drift_of(TargetRoot::Game, "x.dat", DriftKind::TargetModified),
          drift_of(TargetRoot::Documents, "x.dat", DriftKind::TargetMissing),
      },
      {verify_target(TargetRoot::Game, "x.dat"), verify_target(TargetRoot::Mods, "new/c.dat")});
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(listed_changes(report), (std::vector<std::string>{
                                "documents:/x.dat missing",
                                "game:/Z.dat modified",
                                "game:/a.dat modified",
                                "game:/b.dat missing",
                                "game:/x.dat modified",
                                "game:/x.dat unexpected",
                                "mods:/new/c.dat unexpected",
                            }));
  EXPECT_EQ(deploy_verify_report({}, {}), (DeployVerifyReport{true, {}}));
}

TEST(DeployPreviewRecord, CountsPast32BitsDoNotRead) {
  core::DeploymentPlan plan;
  plan.counts.add = 3;
  plan.ops.push_back(core::PlanOp{});
  core_types::DeployPlanIssue odd;
  odd.message = "Odd.";
  odd.kind = core_types::IssueCode::MethodFallback;
  plan.issues.push_back(odd);
  auto preview = deploy_preview_of_plan(plan);
  ASSERT_TRUE(preview);
  EXPECT_FALSE(preview->up_to_date);
  EXPECT_EQ(preview->add, 3u);
  ASSERT_EQ(preview->issues.size(), 1u);
  EXPECT_EQ(preview->issues[0].code, core_types::IssueCode::MethodFallback);

  plan.counts.remove = 1ull << 32;
  preview = deploy_preview_of_plan(plan);
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error(), (AppError{ErrorCode::Internal,
                                       "unexpected data shape: invalid value: integer `4294967296`, expected u32",
                                       std::nullopt}));
  plan.counts.remove = (1ull << 32) - 1;
  preview = deploy_preview_of_plan(plan);
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ(preview->remove, 4294967295u);
}

TEST(DeployPreviewRecord, ThePlansIssuesComeBeforeThePreflightsEachWithItsCode) {
  core::DeploymentPlan plan;
  plan.counts.add = 2;  // counts alone do not make the plan out of date
  core_types::DeployPlanIssue running;
  running.message = "The game is running.";
  running.kind = core_types::IssueCode::GameRunning;
  plan.issues.push_back(running);
  core_types::DeployIssue space;
  space.message = "Not enough space.";
  space.severity = core_types::IssueSeverity::Warning;
  space.kind = core_types::IssueCode::InsufficientSpace;
  plan.preflight.push_back(space);
  plan.conflicts.push_back(core_types::FileConflict{core_types::FoldedText(core_types::TargetRoot::Mods, "a.rpf"),
                                                    *manifest::RefParts::from_text("ab/win"),
                                                    {*manifest::RefParts::from_text("ab/lose")}});

  auto preview = deploy_preview_of_plan(plan);
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_TRUE(preview->up_to_date);
  EXPECT_EQ(preview->add, 2u);
  EXPECT_EQ(preview->conflicts, (std::vector<FileConflict>{{"mods:/a.rpf", "ab/win", {"ab/lose"}}}));
  EXPECT_EQ(preview->issues,
            (std::vector<core::Issue>{{"The game is running.", core_types::IssueSeverity::Error, core_types::IssueCode::GameRunning},
                                      {"Not enough space.", core_types::IssueSeverity::Warning,
                                       core_types::IssueCode::InsufficientSpace}}));
}

}  // namespace
}  // namespace qv::backend
