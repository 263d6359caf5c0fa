#include "qv/backend/shared/demo_lookups.hpp"

#include <gtest/gtest.h>

namespace qv::backend {
namespace {

TEST(DemoLookups, FirstMatchesByTheirOwnComparison) {
  const std::vector<StudioMember> team{{"u1", "Alice", std::nullopt, std::nullopt, MemberRole::owner, false},
                                       {"u2", "bob", std::nullopt, std::nullopt, MemberRole::uploader, true}};
  EXPECT_TRUE(any_item_with_id(team, "bob"));
  EXPECT_FALSE(any_item_with_id(team, "alice"));  // handles differ by letter case
  EXPECT_FALSE(any_item_with_id({}, "bob"));

  std::vector<StudioVersion> versions(3);
  versions[1].version = "1.0.0";
  versions[2].version = "1.0.0";
  EXPECT_EQ(position_by_optional_id(versions, "1.0.0"), 1u);
  EXPECT_EQ(position_by_optional_id(versions, "2.0.0"), std::nullopt);
  EXPECT_EQ(position_by_optional_id(versions, ""), std::nullopt);  // a version without text matches nothing

  std::vector<StudioProject> projects(1);
  projects[0].ref = "ab/cd";
  EXPECT_TRUE(any_record_with_key(projects, "ab/cd"));
  EXPECT_FALSE(any_record_with_key(projects, "ab/CD"));

  const std::vector<std::string> names{"windowed", "Skip-Intro"};
  EXPECT_TRUE(any_name_eq_ignore_case(names, "WINDOWED"));
  EXPECT_TRUE(any_name_eq_ignore_case(names, "skip-intro"));
  EXPECT_FALSE(any_name_eq_ignore_case(names, "skip_intro"));
  EXPECT_FALSE(any_name_eq_ignore_case(names, "windowe"));
  // Only ASCII letters fold: "É" and "é" stay different.
  EXPECT_FALSE(any_name_eq_ignore_case({"\xC3\xA9"}, "\xC3\x89"));
}

TEST(DemoLookups, GivenOptionValuesReplaceStoredOnesAndTheRestStay) {
  manifest::OptionValues stored{{"a", true}, {"b", std::string("x")}};
  collect_demo_option_values(stored, {{"b", std::string("y")}, {"c", std::vector<std::string>{"1"}}});
  EXPECT_EQ(stored, (manifest::OptionValues{{"a", true}, {"b", std::string("y")}, {"c", std::vector<std::string>{"1"}}}));
}

}  // namespace
}  // namespace qv::backend
