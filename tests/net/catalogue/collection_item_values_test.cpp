#include "qv/net/catalogue/collection_item_values.hpp"

#include <gtest/gtest.h>

#include "qv/platform/json/write.hpp"

namespace qv::net {
namespace {

TEST(CollectionItemValues, ItemsInOrderWithOptionsOnlyWhenThereAreSome) {
  const manifest::OptionValues options{{"b", std::vector<std::string>{"x", "y"}}, {"a", true}, {"C", std::string("z")}};
  std::string out;
  json::write_compact(social_items_to_json_array({{"v1", {}}, {"v2", options}}), out);
  EXPECT_EQ(out, R"([{"versionId":"v1"},{"options":{"C":"z","a":true,"b":["x","y"]},"versionId":"v2"}])");
  out.clear();
  json::write_compact(social_items_to_json_array({}), out);
  EXPECT_EQ(out, "[]");
}

}  // namespace
}  // namespace qv::net
