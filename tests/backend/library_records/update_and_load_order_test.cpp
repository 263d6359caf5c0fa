#include <gtest/gtest.h>

#include <string>

#include "library_fixtures.hpp"
#include "qv/backend/library_records/auto_update_items.hpp"
#include "qv/backend/library_records/load_order_entry.hpp"

namespace qv::backend {
namespace {

using test::parsed;

TEST(AutoUpdateItems, ReasonIsLeftOutWhenNotSet) {
  auto items = core_types::auto_update_items_from_json_value(parsed(
      R"([{"ref":"ab/cd","name":"A","from":"1.0.0","to":"1.1.0","reason":null,"thumbnailUrl":"x"},)"
      R"(["ef/gh","E","2.0.0","3.0.0"],["ij/kl","I","1","2","this version was revoked"]])"));
  ASSERT_TRUE(items) << items.error().message;
  ASSERT_EQ(items->size(), 3u);
  EXPECT_FALSE((*items)[0].reason);
  EXPECT_FALSE((*items)[1].reason);

  std::string out;
  manifest::JsonTextObject object(out);
  write_auto_update_items_field(object, "skipped", *items);
  write_auto_update_items_field(object, "updated", {});
  object.close();
  EXPECT_EQ(out, R"({"skipped":[{"ref":"ab/cd","name":"A","from":"1.0.0","to":"1.1.0"},)"
                 R"({"ref":"ef/gh","name":"E","from":"2.0.0","to":"3.0.0"},)"
                 R"({"ref":"ij/kl","name":"I","from":"1","to":"2","reason":"this version was revoked"}],"updated":[]})");

  EXPECT_FALSE(core_types::auto_update_items_from_json_value(parsed(R"([["ab/cd","A","1"]])")));
  EXPECT_FALSE(core_types::auto_update_items_from_json_value(parsed(R"([["ab/cd","A","1","2",null,1]])")));
  EXPECT_FALSE(core_types::auto_update_items_from_json_value(parsed(R"({"ref":"ab/cd"})")));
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

}  // namespace
}  // namespace qv::backend
