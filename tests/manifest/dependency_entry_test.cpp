#include "qv/manifest/validation/dependency_entry.hpp"

#include <gtest/gtest.h>

namespace qv::manifest {
namespace {

TEST(DependencyEntryCheck, ReportsEachMemberIndependently) {
  auto own = RefParts::from_text("me/pack").value();
  struct Case {
    json::Object entry;
    std::string_view noun;
    IssueList issues;
    bool has_id, has_version;
  } cases[] = {
      {{{"id", "ab/cd"}, {"version", "^1"}}, "dependency", {}, true, true},
      {{}, "dependency",
       {ManifestIssue::error("field.required", "/dependencies/0/id", "`id` is required"),
        ManifestIssue::error("field.required", "/dependencies/0/version", "`version` is required")},
       false, false},
      {{{"id", "me/pack"}, {"version", "*"}}, "conflict",
       {ManifestIssue::error("self_reference", "/dependencies/0/id", "a package can't list itself as a conflict")},
       true, true},
      {{{"id", "loader:"}, {"version", "1.0 -"}}, "dependency",
       {ManifestIssue::error("package_id.invalid", "/dependencies/0/id", "`` is not a valid loader name"),
        ManifestIssue::error("range.invalid", "/dependencies/0/version", "`1.0 -`: incomplete hyphen range")},
       false, false},
      {{{"id", 3}, {"version", "1"}}, "dependency",
       {ManifestIssue::error("field.type", "/dependencies/0/id", "expected a string, found a number")}, false, true},
  };
  for (const auto& c : cases) {
    IssueList issues;
    auto result = check_dependency_entry(issues, c.entry, "/dependencies/0", &own, c.noun);
    EXPECT_EQ(issues, c.issues);
    EXPECT_EQ(result.id.has_value(), c.has_id);
    EXPECT_EQ(result.version.has_value(), c.has_version);
  }
  // Without a valid own id nothing is a self reference.
  IssueList issues;
  check_dependency_entry(issues, json::Object{{"id", "me/pack"}, {"version", "*"}}, "/conflicts/1", nullptr, "conflict");
  EXPECT_TRUE(issues.empty());
}

}  // namespace
}  // namespace qv::manifest
