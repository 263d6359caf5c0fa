#include <gtest/gtest.h>

#include <string>

#include "library_fixtures.hpp"
#include "qv/backend/library_records/mods_query.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend {
namespace {

using test::parsed;

TEST(ModsQueryRecord, ReadsEachKeyByItsRule) {
  auto query = mods_query_from_json(parsed(
      R"({"scope":"modLoaders","q":"  Road  ","status":null,"source":{"local":null},"category":"All",)"
      R"("sort":{"name":null},"page":3})"));
  ASSERT_TRUE(query) << query.error().message;
  EXPECT_EQ(query->scope, ModScope::ModLoaders);
  EXPECT_EQ(query->q, "  Road  ");
  EXPECT_FALSE(query->status);
  EXPECT_EQ(query->source, ModSourceFilter::Local);
  EXPECT_EQ(query->category, "All");
  EXPECT_EQ(query->sort, ModSort::Name);
  EXPECT_EQ(json::to_compact(mods_query_to_json_value(*query)),
            R"({"category":"All","q":"  Road  ","scope":"modLoaders","sort":"name","source":"local","status":null})");

  auto empty = mods_query_from_json(parsed("{}"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, ModsQuery{});
  EXPECT_EQ(json::to_compact(mods_query_to_json_value(*empty)),
            R"({"category":null,"q":null,"sort":null,"source":null,"status":null})");

  for (const char* bad : {"null", "[1]", R"({"sort":{"name":"x"}})", R"({"scope":"modloaders"})", R"({"q":1})",
                          R"({"status":{"all":null,"enabled":null}})", R"({"category":[]})"}) {
    EXPECT_FALSE(mods_query_from_json(parsed(bad))) << bad;
  }
}

}  // namespace
}  // namespace qv::backend
