#include <gtest/gtest.h>

#include "qv/platform/json/canonical.hpp"
#include "qv/platform/json/parse.hpp"

namespace json = qv::json;

namespace {

TEST(JsonCanonical, KeysOrderByUtf16CodeUnits) {
  // U+1F600 (surrogates D83D DE00) sorts before U+E000, unlike in UTF-8 byte order.
  const std::string emoji = "\xf0\x9f\x98\x80";
  const std::string private_use = "\xee\x80\x80";
  json::Object o{{private_use, 1}, {emoji, 2}, {"b", 3}, {"a", 4}, {"ab", 5}, {"", 6}};
  EXPECT_EQ(json::to_canonical_json(o),
            "{\"\":6,\"a\":4,\"ab\":5,\"b\":3,\"" + emoji + "\":2,\"" + private_use + "\":1}");
  EXPECT_TRUE(json::utf16_key_less("a", "ab"));
  EXPECT_FALSE(json::utf16_key_less("ab", "a"));
  EXPECT_FALSE(json::utf16_key_less("a", "a"));
  EXPECT_TRUE(json::utf16_key_less(emoji, private_use));
  EXPECT_FALSE(json::utf16_key_less(private_use, emoji));
}

TEST(JsonCanonical, CompactFormWithTheShortEscapes) {
  auto v = json::parse(R"( { "k" : [ "a\"\\\/\b\f\n\r\t\u0001\u007f", 1, -2, 1.5, true, null, {} ] } )");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(json::to_canonical_json(*v), "{\"k\":[\"a\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\x7f\",1,-2,1.5,true,null,{}]}");
}

}  // namespace
