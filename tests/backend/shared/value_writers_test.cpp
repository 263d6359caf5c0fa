#include "qv/backend/shared/value_writers.hpp"

#include <gtest/gtest.h>

#include "qv/core_types/deploy/issue_code.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend {
namespace {

std::string text(const json::JsonValue& value) {
  std::string out;
  json::write_compact(value, out);
  return out;
}

std::string text(const json::Object& object) { return text(json::JsonValue(object)); }

TEST(ValueWriters, EnumerationsAndTheGameBuild) {
  EXPECT_EQ(text(member_role_to_json(MemberRole::maintainer)), R"("maintainer")");
  EXPECT_EQ(text(visibility_to_json(CollectionVisibility::public_)), R"("public")");
  EXPECT_EQ(text(visibility_to_json(CollectionVisibility::private_)), R"("private")");
  EXPECT_EQ(text(release_channel_to_json(ReleaseChannel::alpha)), R"("alpha")");
  // "status" comes before "version" in the written text, whatever the order of putting.
  EXPECT_EQ(text(game_build_to_json({"1.0.2372.0", core_types::BuildStatus::Known})),
            R"({"status":"known","version":"1.0.2372.0"})");
  EXPECT_EQ(text(game_build_to_json({std::nullopt, core_types::BuildStatus::Unknown})), R"({"status":"unknown","version":null})");
  EXPECT_EQ(core_types::issue_code_text(core_types::IssueCode::NativeMigrationRequired), "nativeMigrationRequired");
  EXPECT_EQ(core_types::issue_code_text(core_types::IssueCode::LauncherRootShared), "launcherRootShared");
}

TEST(ValueWriters, MembersPutIntoAnObjectUnderConstruction) {
  json::Object object;
  put_visibility_field(object, std::nullopt);
  put_plan_conflicts_field(object, {{"ab/x", "conflicts with \"y\""}});
  put_validation_field(object, {{core_types::IssueSeverity::Warning, "a/b.dll", "unsigned"}});
  put_issues_field(object, {core_types::DeployIssue{std::nullopt, "Game is running", {}, std::nullopt,
                                                    core_types::IssueSeverity::Error, core_types::IssueCode::GameRunning},
                            core_types::DeployIssue{std::nullopt, "Copied instead.", {}, std::nullopt,
                                                    core_types::IssueSeverity::Warning,
                                                    core_types::IssueCode::MethodFallback}});
  EXPECT_EQ(text(object),
            R"({"conflicts":[{"reason":"conflicts with \"y\"","ref":"ab/x"}],)"
            R"("issues":[{"code":"gameRunning","message":"Game is running","severity":"error"},)"
            R"({"code":"methodFallback","message":"Copied instead.","severity":"warning"}],)"
            R"("validation":[{"message":"unsigned","path":"a/b.dll","severity":"warning"}],"visibility":null})");
  put_visibility_field(object, ListingStatus::archived);
  put_plan_conflicts_field(object, {});
  EXPECT_EQ(text(*object.find("visibility")), R"("archived")");
  EXPECT_EQ(text(*object.find("conflicts")), "[]");
  // An install plan's issue without a code has no "code" member.
  put_issues_field(object, {core::Issue{"Cycle.", core_types::IssueSeverity::Error, core_types::IssueCode::DependencyCycle},
                            core::Issue{"Heads up.", core_types::IssueSeverity::Warning, std::nullopt}});
  EXPECT_EQ(text(*object.find("issues")),
            R"([{"code":"dependencyCycle","message":"Cycle.","severity":"error"},{"message":"Heads up.","severity":"warning"}])");
  put_issues_field(object, std::vector<core::Issue>{});
  EXPECT_EQ(text(*object.find("issues")), "[]");
}

TEST(ValueWriters, PackageIssuesAsErrorDetails) {
  EXPECT_EQ(text(field_errors_to_json({{core_types::IssueSeverity::Error, "mods/a.dll", "not allowed", "path.blocked"},
                                       {core_types::IssueSeverity::Warning, "", "no readme", std::nullopt}})),
            R"([{"code":"path.blocked","message":"not allowed","path":"mods/a.dll","severity":"error"},)"
            R"({"message":"no readme","path":"","severity":"warning"}])");
  EXPECT_EQ(text(field_errors_to_json({})), "[]");
}

}  // namespace
}  // namespace qv::backend
