#include "qv/net/catalogue/collection_item_values.hpp"

#include <gtest/gtest.h>

#include <map>

#include "qv/platform/json/write.hpp"

namespace qv::net {
namespace {

TEST(CollectionItemValues, ItemsInOrderWithOptionsOnlyWhenPresent) {
  const std::map<std::string, json::JsonValue> options{{"b", json::JsonValue(true)}, {"C", json::JsonValue("z")}};
  std::string out;
  json::write_compact(social_items_to_json_array({{"v1", std::nullopt}, {"v2", options},
                                                  {"v3", std::map<std::string, json::JsonValue>{}}}),
                      out);
  EXPECT_EQ(out, R"([{"versionId":"v1"},{"options":{"C":"z","b":true},"versionId":"v2"},{"options":{},"versionId":"v3"}])");
  out.clear();
  json::write_compact(social_items_to_json_array({}), out);
  EXPECT_EQ(out, "[]");
}

TEST(CollectionItemValues, AProfileEntrysOptionsAreOnlyThereWhenItHasValues) {
  EXPECT_FALSE(collection_item_options({}));
  const manifest::OptionValues values{{"b", std::vector<std::string>{"x", "y"}}, {"a", true}, {"C", std::string("z")}};
  std::string out;
  json::write_compact(CollectionItemBody{"v", collection_item_options(values)}.to_value(), out);
  EXPECT_EQ(out, R"({"options":{"C":"z","a":true,"b":["x","y"]},"versionId":"v"})");
}

}  // namespace
}  // namespace qv::net
