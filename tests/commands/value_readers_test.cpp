#include "qv/commands/value_readers.hpp"

#include <gtest/gtest.h>

#include "qv/platform/json/parse.hpp"

namespace qv::commands {
namespace {

json::Value parsed(std::string_view text) { return *json::parse(text); }

TEST(ValueReaders, MissingMods) {
  auto mods = read_missing_mods(parsed(R"([{"ref":"ab/cd","version":"1.0.0"},
      {"ref":"ab/ef","version":"2.0.0","enabled":false,"options":{"b":true,"a":"x"}}])"));
  ASSERT_TRUE(mods) << mods.error().message;
  ASSERT_EQ(mods->size(), 2u);
  EXPECT_TRUE((*mods)[0].enabled);
  EXPECT_TRUE((*mods)[0].options.empty());
  EXPECT_FALSE((*mods)[1].enabled);
  EXPECT_EQ((*mods)[1].options.begin()->first, "a");

  auto no_version = read_missing_mods(parsed(R"([{"ref":"ab/cd"}])"));
  ASSERT_FALSE(no_version);
  EXPECT_NE(no_version.error().message.find("missing field `version`"), std::string::npos) << no_version.error().message;
}

TEST(ValueReaders, IssuesAnalyticsAndCrashUploadState) {
  auto issues = read_issue_value(parsed(R"([{"severity":"warning","message":"m"},{"code":"c","severity":"error","message":"n"}])"));
  ASSERT_TRUE(issues) << issues.error().message;
  EXPECT_EQ((*issues)[0].severity, core::IssueSeverity::Warning);
  EXPECT_FALSE((*issues)[0].code);
  EXPECT_EQ((*issues)[1].code, "c");
  EXPECT_FALSE(read_issue_value(parsed(R"([{"severity":"info","message":"m"}])")));
  EXPECT_FALSE(read_issue_value(parsed(R"([{"message":"m"}])")));

  auto dist = read_analytics_values(parsed("[5,0,12]"));
  ASSERT_TRUE(dist);
  EXPECT_EQ(**dist, (std::vector<std::uint64_t>{5, 0, 12}));
  EXPECT_FALSE(read_analytics_values(parsed("[-1]")));
  EXPECT_FALSE(read_analytics_values(parsed("[1.5]")));
  auto none = read_analytics_values(parsed("null"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  struct Case {
    const char* text;
    std::optional<backend::CrashUploadState> state;
  };
  const Case cases[] = {{R"("pending")", backend::CrashUploadState::pending},
                        {R"("sent")", backend::CrashUploadState::sent},
                        {R"("rejected")", backend::CrashUploadState::rejected},
                        {R"("Sent")", std::nullopt},
                        {"1", std::nullopt}};
  for (const auto& c : cases) {
    backend::CrashUploadState out{};
    auto st = json::read_text(c.text, [&](json::Reader& r) { return read_crash_upload_state(r, out); });
    EXPECT_EQ(st.has_value(), c.state.has_value()) << c.text;
    if (c.state && st) {
      EXPECT_EQ(out, *c.state);
    }
  }
}

}  // namespace
}  // namespace qv::commands

namespace qv::commands {
namespace {

TEST(ValueReaders, ConflictsOrderIssuesAndRootMappings) {
  auto conflicts = read_conflict_ref_value(parsed(R"([{"ref":"ab/cd","reason":"declared"}])"));
  ASSERT_TRUE(conflicts);
  EXPECT_EQ((*conflicts)[0].reason, "declared");
  EXPECT_FALSE(read_conflict_ref_value(parsed(R"([{"ref":"ab/cd"}])")));

  auto issues = read_order_issue_value(parsed(R"([{"severity":"warning","message":"m","refs":["ab/cd"]}])"));
  ASSERT_TRUE(issues) << issues.error().message;
  EXPECT_EQ((*issues)[0].severity, core::LoadOrderIssueSeverity::Warning);
  EXPECT_EQ((*issues)[0].refs[0].to_string(), "ab/cd");
  EXPECT_FALSE(read_order_issue_value(parsed(R"([{"severity":"warning","message":"m"}])")));
  EXPECT_FALSE(read_order_issue_value(parsed(R"([{"severity":"info","message":"m","refs":[]}])")));

  auto mappings = read_root_mappings(parsed(R"([{"from":"Data/","to":"game:/Data/"}])"));
  ASSERT_TRUE(mappings);
  EXPECT_EQ((*mappings)[0].to, "game:/Data/");
  EXPECT_FALSE(read_root_mappings(parsed(R"([{"from":"a"}])")));
}

}  // namespace
}  // namespace qv::commands

namespace qv::commands {
namespace {

TEST(ValueReaders, IssuesReadOneElementAfterTheOtherFromAnArrayForm) {
  const json::Value form = parsed(R"([[{"severity":"warning","message":"a"}],[],[{"severity":"info","message":"b"}]])");
  const json::Array& values = *form.as_array();
  std::size_t next = 0;
  auto first = next_issue_from_values(values, next);
  ASSERT_TRUE(first && *first);
  ASSERT_EQ((*first)->size(), 1u);
  EXPECT_EQ((**first)[0].message, "a");
  auto second = next_issue_from_values(values, next);
  ASSERT_TRUE(second && *second);
  EXPECT_TRUE((*second)->empty());
  EXPECT_FALSE(next_issue_from_values(values, next));  // "info" is no severity
  EXPECT_EQ(next, 3u);
  auto none = next_issue_from_values(values, next);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
}

}  // namespace
}  // namespace qv::commands
