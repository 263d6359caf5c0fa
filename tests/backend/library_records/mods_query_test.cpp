#include <gtest/gtest.h>

#include <string>

#include "library_fixtures.hpp"
#include "qv/backend/library_records/core_mods_query.hpp"
#include "qv/backend/library_records/mods_query.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend {
namespace {

using test::parsed;

TEST(ModsQueryRecord, ReadsEachKeyByItsRule) {
  auto query = json::from_value<ModsQuery>(parsed(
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

  auto empty = json::from_value<ModsQuery>(parsed("{}"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, ModsQuery{});
  EXPECT_EQ(json::to_compact(mods_query_to_json_value(*empty)),
            R"({"category":null,"q":null,"sort":null,"source":null,"status":null})");

  // By position: scope, q, status, source, category, sort; missing trailing elements are none.
  EXPECT_EQ(json::from_value<ModsQuery>(parsed("[]")).value(), ModsQuery{});
  auto two = json::from_value<ModsQuery>(parsed(R"(["mods","road lights"])"));
  ASSERT_TRUE(two) << two.error().message;
  EXPECT_EQ(*two, (ModsQuery{ModScope::Mods, "road lights", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  auto six = json::from_value<ModsQuery>(parsed(R"([null,null,"enabled","local","ui","size"])"));
  ASSERT_TRUE(six) << six.error().message;
  EXPECT_EQ(*six, (ModsQuery{std::nullopt, std::nullopt, ModStatusFilter::Enabled, ModSourceFilter::Local, "ui",
                             ModSort::Size}));

  for (const char* bad : {"null", "[1]", R"([null,null,null,null,null,null,null])", R"({"sort":{"name":"x"}})", R"({"scope":"modloaders"})", R"({"q":1})",
                          R"({"status":{"all":null,"enabled":null}})", R"({"category":[]})"}) {
    EXPECT_FALSE(json::from_value<ModsQuery>(parsed(bad))) << bad;
  }
}

}  // namespace
}  // namespace qv::backend

namespace qv::backend {
namespace {

using test::parsed;

TEST(CoreModsQuery, ThePagesQueryReadsBackWithEveryNameOfEachSet) {
  struct Case {
    ModsQuery page;
    core::ModsQuery core;
  };
  const Case cases[] = {
      {{}, {}},
      {{ModScope::Mods, "road", ModStatusFilter::All, ModSourceFilter::All, "all", ModSort::Updated},
       {"road", "all", core::ModScope::Mods, core::ModSourceFilter::All, core::ModStatusFilter::All,
        core::ModSort::Updated}},
      {{ModScope::ModLoaders, "", ModStatusFilter::Enabled, ModSourceFilter::Platform, "", ModSort::Name},
       {"", "", core::ModScope::ModLoaders, core::ModSourceFilter::Platform, core::ModStatusFilter::Enabled,
        core::ModSort::Name}},
      {{std::nullopt, std::nullopt, ModStatusFilter::Disabled, ModSourceFilter::Local, std::nullopt, ModSort::Installed},
       {std::nullopt, std::nullopt, std::nullopt, core::ModSourceFilter::Local, core::ModStatusFilter::Disabled,
        core::ModSort::Installed}},
      {{std::nullopt, std::nullopt, ModStatusFilter::Updates, std::nullopt, std::nullopt, ModSort::Size},
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, core::ModStatusFilter::Updates, core::ModSort::Size}},
      {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, ModSort::LoadOrder},
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, core::ModSort::LoadOrder}},
  };
  for (const auto& c : cases) {
    const auto text = json::to_compact(mods_query_to_json_value(c.page));
    auto core = core_mods_query_from_json(mods_query_to_json_value(c.page));
    ASSERT_TRUE(core) << text << ": " << core.error().message;
    EXPECT_EQ(core->q, c.core.q) << text;
    EXPECT_EQ(core->category, c.core.category) << text;
    EXPECT_EQ(core->scope, c.core.scope) << text;
    EXPECT_EQ(core->source, c.core.source) << text;
    EXPECT_EQ(core->status, c.core.status) << text;
    EXPECT_EQ(core->sort, c.core.sort) << text;
  }
}

TEST(CoreModsQuery, ANameOutsideItsSetOrAnotherKindOfValueIsRefused) {
  for (const char* bad : {R"({"sort":"Name"})", R"({"scope":"all"})", R"({"source":1})", R"({"status":["all"]})",
                          R"({"q":true})", "null"}) {
    EXPECT_FALSE(core_mods_query_from_json(parsed(bad))) << bad;
  }
}

}  // namespace
}  // namespace qv::backend
