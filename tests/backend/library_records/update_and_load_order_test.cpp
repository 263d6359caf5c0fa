#include <gtest/gtest.h>

#include <string>

#include "library_fixtures.hpp"
#include "qv/backend/library_records/auto_update_items.hpp"
#include "qv/backend/library_records/load_order_entry.hpp"
#include "qv/backend/library/library_steps.hpp"
#include "qv/backend/library_records/load_order.hpp"

namespace qv::backend {
namespace {

using test::parsed;

// The entries as the load order's reader takes them from its value, each by LoadOrderEntry::deserialize.
json::Result<std::vector<LoadOrderEntry>> read_load_order_entries(const json::JsonValue& entries) {
  json::Object order;
  order.insert_or_assign("profileId", "p1");
  order.insert_or_assign("entries", entries);
  order.insert_or_assign("issues", json::Array{});
  auto read = json::from_value<LoadOrder>(json::JsonValue(std::move(order)));
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->entries);
}

TEST(AutoUpdateItems, ReasonIsLeftOutWhenNotSet) {
  auto items = AutoUpdateItem::deserialize(parsed(
      R"([{"ref":"ab/cd","name":"A","from":"1.0.0","to":"1.1.0","reason":null,"thumbnailUrl":"x"},)"
      R"(["ef/gh","E","2.0.0","3.0.0"],["ij/kl","I","1","2","this version was revoked"]])"));
  ASSERT_TRUE(items) << items.error().message;
  ASSERT_EQ(items->size(), 3u);
  EXPECT_FALSE((*items)[0].reason);
  EXPECT_FALSE((*items)[1].reason);

  std::string out;
  manifest::JsonTextObject object(out);
  write_auto_update_items(object, "skipped", *items);
  write_auto_update_items(object, "updated", {});
  object.close();
  EXPECT_EQ(out, R"({"skipped":[{"ref":"ab/cd","name":"A","from":"1.0.0","to":"1.1.0"},)"
                 R"({"ref":"ef/gh","name":"E","from":"2.0.0","to":"3.0.0"},)"
                 R"({"ref":"ij/kl","name":"I","from":"1","to":"2","reason":"this version was revoked"}],"updated":[]})");

  EXPECT_FALSE(AutoUpdateItem::deserialize(parsed(R"([["ab/cd","A","1"]])")));
  EXPECT_FALSE(AutoUpdateItem::deserialize(parsed(R"([["ab/cd","A","1","2",null,1]])")));
  EXPECT_FALSE(AutoUpdateItem::deserialize(parsed(R"({"ref":"ab/cd"})")));
}

TEST(LoadOrderEntries, ReadWriteAndCounterWidths) {
  auto entries = read_load_order_entries(parsed(
      R"([{"position":1,"ref":"ab/cd","name":"A","version":"1.0.0","enabled":true,"locked":false,)"
      R"("conflictsWon":4294967295,"conflictsLost":0},[2,"ef/gh","E","2.0.0","https://x/t.png",false,true,0,1]])"));
  ASSERT_TRUE(entries) << entries.error().message;
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_FALSE((*entries)[0].thumbnail_url);
  std::string out;
  write_load_order_entries(*entries, out);
  EXPECT_EQ(out, R"([{"position":1,"ref":"ab/cd","name":"A","version":"1.0.0","thumbnailUrl":null,"enabled":true,)"
                 R"("locked":false,"conflictsWon":4294967295,"conflictsLost":0},{"position":2,"ref":"ef/gh",)"
                 R"("name":"E","version":"2.0.0","thumbnailUrl":"https://x/t.png","enabled":false,"locked":true,)"
                 R"("conflictsWon":0,"conflictsLost":1}])");
  auto again = read_load_order_entries(parsed(out));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *entries);

  struct Case {
    std::string text;
    std::string error;
  };
  const Case refused[] = {
      {R"([{"position":1,"ref":"a/b","name":"A","version":"1","enabled":true,"conflictsWon":0,"conflictsLost":0}])",
       "missing field `locked`"},
      {R"([{"position":1,"ref":"a/b","name":"A","version":"1","enabled":true,"locked":false,)"
       R"("conflictsWon":4294967296,"conflictsLost":0}])",
       "invalid value: integer `4294967296`"},
      {R"([[1,"a/b","A","1",true,false,0,0]])", "invalid type: boolean `true`"},
      {R"([[1,"a/b","A","1",null,true,false,0]])", "invalid length 8"},
      {R"([[1,"a/b","A","1",null,true,false,0,0,0]])", "invalid length"},
      {R"({})", "invalid type: map"},
  };
  for (const auto& c : refused) {
    auto bad = read_load_order_entries(parsed(c.text));
    ASSERT_FALSE(bad) << c.text;
    EXPECT_EQ(bad.error().message.substr(0, c.error.size()), c.error) << bad.error().message;
  }
}

TEST(LoadOrderIssues, ReadFromTheirValueWithEveryMemberRequired) {
  auto issues = read_order_issue_value(parsed(
      R"([{"severity":"warning","message":"a before b","refs":["ab/cd","ef/gh"],"other":1},["error","loop",[]]])"));
  ASSERT_TRUE(issues) << issues.error().message;
  EXPECT_EQ(*issues, (std::vector<LoadOrderIssue>{
                         {core_types::IssueSeverity::Warning, "a before b", {"ab/cd", "ef/gh"}},
                         {core_types::IssueSeverity::Error, "loop", {}},
                     }));
  EXPECT_EQ(read_order_issue_value(parsed("[]"))->size(), 0u);

  struct Case {
    std::string text;
    std::string error;
  };
  const Case refused[] = {
      {R"([{"severity":"warning","message":"m"}])", "missing field `refs`"},
      {R"([{"message":"m","refs":[]}])", "missing field `severity`"},
      {R"([{"severity":"Warning","message":"m","refs":[]}])", "unknown variant `Warning`"},
      {R"([{"severity":"error","message":"m","refs":[1]}])", "invalid type: integer `1`"},
      {R"([["error","m"]])", "invalid length 2"},
      {R"([{"severity":"error","message":"m","refs":[]},null])", "invalid type: null"},
      {R"({"severity":"error","message":"m","refs":[]})", "invalid type: map"},
  };
  for (const auto& c : refused) {
    auto bad = read_order_issue_value(parsed(c.text));
    ASSERT_FALSE(bad) << c.text;
    EXPECT_EQ(bad.error().message.substr(0, c.error.size()), c.error) << bad.error().message;
  }
}

TEST(LoadOrderReshape, TheCoresOrderReadsBackWithItsIssuesAsTexts) {
  core::LoadOrder order;
  order.profile_id = "p1";
  core::LoadOrderEntry entry;
  entry.position = 1;
  entry.ref = {"ab", "cd"};
  entry.name = "A";
  entry.version = "1.0.0";
  entry.conflicts_won = 2;
  order.entries.push_back(entry);
  core::LoadOrderEntry other;
  other.position = 2;
  other.ref = {"ef", "gh"};
  other.name = "E \u00e9";
  other.version = "2.0.0-beta.1";
  other.thumbnail_url = "https://cdn.example/e.png";
  other.enabled = true;
  other.locked = true;
  other.conflicts_won = 4294967295;
  other.conflicts_lost = 3;
  order.entries.push_back(other);
  order.issues = {{core::LoadOrderIssueSeverity::Warning, "ab/cd loads late", {{"ab", "cd"}}},
                  {core::LoadOrderIssueSeverity::Error, "loop", {{"ab", "cd"}, {"ef", "gh"}}}};
  auto read = reshape_load_order(order);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->profile_id, "p1");
  ASSERT_EQ(read->entries.size(), 2u);
  EXPECT_EQ(read->entries[0], (LoadOrderEntry{1, "ab/cd", "A", "1.0.0", std::nullopt, false, false, 2, 0}));
  EXPECT_EQ(read->entries[1], (LoadOrderEntry{2, "ef/gh", "E \u00e9", "2.0.0-beta.1", "https://cdn.example/e.png", true, true,
                                              4294967295, 3}));
  EXPECT_EQ(read->issues, (std::vector<LoadOrderIssue>{
                              {core_types::IssueSeverity::Warning, "ab/cd loads late", {"ab/cd"}},
                              {core_types::IssueSeverity::Error, "loop", {"ab/cd", "ef/gh"}},
                          }));
  // An issue's reference is the same text as its mod's entry's.
  EXPECT_EQ(read->issues[0].refs[0], read->entries[0].ref);

  order.entries[0].conflicts_lost = 4294967296;
  auto refused = reshape_load_order(order);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::Internal);
  EXPECT_TRUE(refused.error().message.starts_with("unexpected data shape: invalid value: integer `4294967296`"))
      << refused.error().message;
  EXPECT_FALSE(refused.error().details);
}

}  // namespace
}  // namespace qv::backend
