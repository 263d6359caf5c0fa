#include <gtest/gtest.h>

#include <string>

#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"

namespace json = qv::json;

namespace {

struct SyntaxCase {
  std::string text;
  std::string error;
};

TEST(JsonParse, SyntaxErrorsCarryTheirTextAndPosition) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n  ", "EOF while parsing a value at line 2 column 2"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"[nulL]", "expected ident at line 1 column 5"},
      {"x", "expected value at line 1 column 1"},
      {"[1,\n  @]", "expected value at line 2 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      // A "\u" escape with fewer than four hexadecimal digits.
      {"\"\\u12g4\"", "unexpected end of hex escape at line 1 column 6"},
      {"\"\\u12\"}", "unexpected end of hex escape at line 1 column 6"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"01", "invalid number at line 1 column 2"},
      {"-a", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5e99999]", "number out of range at line 1 column 11"},
      // An exponent past the 32-bit maximum is refused at the digit that passes it.
      {"100e" + std::string(30, '9'), "number out of range at line 1 column 14"},
      {"[1E+2147483648]", "number out of range at line 1 column 14"},
      {"1e2147483647", "number out of range at line 1 column 12"},
      {"-0.5e21474836470", "number out of range at line 1 column 16"},
      {"[\n 0.001e99999999999]", "number out of range at line 2 column 17"},
      {"[1.5e00000000000000000000400]", "number out of range at line 1 column 28"},
      // A trailing surrogate alone gives no character; a leading one needs its trailing half.
      {"\"\\uDC00\"", "invalid unicode code point at line 1 column 7"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "lone leading surrogate in hex escape at line 1 column 9"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto r = json::parse(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().to_string(), c.error) << c.text;
  }
}

TEST(JsonParse, NestingLimitIs127Levels) {
  auto nested = [](int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); };
  EXPECT_TRUE(json::parse(nested(127)).has_value());
  auto r = json::parse(nested(128));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "recursion limit exceeded at line 1 column 128");
  // Objects count like arrays, and depth is given back when a container closes.
  std::string mixed = "{\"a\":" + nested(126) + ",\"b\":" + nested(126) + "}";
  EXPECT_TRUE(json::parse(mixed).has_value());
  EXPECT_FALSE(json::parse("{\"a\":" + nested(127) + "}").has_value());
  // Very deep input fails cleanly rather than exhausting the stack.
  EXPECT_FALSE(json::parse(std::string(1'000'000, '[')).has_value());
}

TEST(JsonParse, NumbersKeepTheirForm) {
  struct NumberCase {
    std::string text;
    json::JsonValue value;
  };
  const NumberCase cases[] = {
      {"0", json::JsonValue(0u)},
      {"18446744073709551615", json::JsonValue(UINT64_MAX)},
      {"18446744073709551616", json::JsonValue(18446744073709551616.0)},
      {"-1", json::JsonValue(-1)},
      {"-9223372036854775808", json::JsonValue(INT64_MIN)},
      {"-9223372036854775809", json::JsonValue(-9223372036854775809.0)},
      {"-0", json::JsonValue(-0.0)},
      {"1.0", json::JsonValue(1.0)},
      {"1.5e-7", json::JsonValue(1.5e-7)},
      {"2E+3", json::JsonValue(2000.0)},
      {"1e-400", json::JsonValue(0.0)},
      // An exponent past the 32-bit maximum reads as zero for a zero mantissa or a negative sign.
      {"0e99999999999", json::JsonValue(0.0)},
      {"0.000E+" + std::string(30, '9'), json::JsonValue(0.0)},
      {"1e-" + std::string(30, '9'), json::JsonValue(0.0)},
      {"-2.5e-21474836480", json::JsonValue(-0.0)},
      {"0.1", json::JsonValue(0.1)},
  };
  for (const auto& c : cases) {
    auto r = json::parse(c.text);
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().to_string();
    EXPECT_EQ(*r, c.value) << c.text;
    EXPECT_EQ(r->kind(), c.value.kind()) << c.text;
  }
  EXPECT_NE(*json::parse("1"), *json::parse("1.0"));
}

TEST(JsonParse, StringsDecodeEscapes) {
  auto r = json::parse(R"(["a\"\\\/\b\f\n\r\t", "\u00e9\uD83D\uDE00", "caf\u00E9 \u20ac"])");
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  const json::Array& a = *r->as_array();
  EXPECT_EQ(*a[0].as_string(), "a\"\\/\b\f\n\r\t");
  EXPECT_EQ(*a[1].as_string(), "\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(*a[2].as_string(), "caf\xc3\xa9 \xe2\x82\xac");
}

TEST(JsonParse, ObjectsSortKeysAndKeepTheLastOfARepeatedKey) {
  auto r = json::parse(R"({"name":"first","b":1,"a":2,"name":"second"})");
  ASSERT_TRUE(r.has_value());
  const json::Object& o = *r->as_object();
  ASSERT_EQ(o.size(), 3u);
  std::string keys;
  for (const auto& m : o) keys += m.key + ",";
  EXPECT_EQ(keys, "a,b,name,");
  EXPECT_EQ(*o.find("name")->as_string(), "second");
  EXPECT_EQ(json::to_compact(*r), R"({"a":2,"b":1,"name":"second"})");
}

TEST(JsonParse, WhitespaceAroundTheValueIsAllowed) {
  auto r = json::parse(" \t\r\n{ \"a\" : [ 1 , true , null ] }\n\n");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(json::to_compact(*r), R"({"a":[1,true,null]})");
}

}  // namespace
