#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"

namespace json = qv::json;

namespace {

TEST(JsonWrite, StringEscapes) {
  EXPECT_EQ(json::to_compact(json::JsonValue("a\"b\nc\x01")), "\"a\\\"b\\nc\\u0001\"");
  EXPECT_EQ(json::to_compact(json::JsonValue("/ \xc3\xa9 \x7f")), "\"/ \xc3\xa9 \x7f\"");
  EXPECT_EQ(json::to_compact(json::JsonValue("\\\b\t\f\r\x1f")), "\"\\\\\\b\\t\\f\\r\\u001f\"");
}

// Each character that needs escaping, and bytes of multi-byte characters that don't, at every
// place of a longer text: the writer passes over plain runs eight bytes at a time, so a character
// is met at the start, inside or at the end of such a run, or in the bytes left after the last.
TEST(JsonWrite, StringEscapesAtEveryPlaceOfALongText) {
  struct Case {
    std::string byte;
    std::string written;
  };
  const Case cases[] = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {std::string(1, '\0'), "\\u0000"},
      {"\x1f", "\\u001f"}, {"\x20", " "}, {"\x7f", "\x7f"}, {"\x80", "\x80"}, {"\xa2", "\xa2"}, {"\xff", "\xff"},
  };
  const std::string plain = "abcdefghijklmnopqrstuvw";  // 23 bytes: two words and seven more
  for (const Case& c : cases) {
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      std::string text = plain;
      text.insert(at, c.byte);
      const std::string expected = "\"" + plain.substr(0, at) + c.written + plain.substr(at) + "\"";
      EXPECT_EQ(json::to_compact(json::JsonValue(text)), expected) << "at " << at;
    }
  }
  // A byte of a multi-byte character whose low bits lie below 0x20, just before a plain byte,
  // and a control character right after a run of such bytes.
  EXPECT_EQ(json::to_compact(json::JsonValue("\xc4\x85 abcdefgh")), "\"\xc4\x85 abcdefgh\"");
  EXPECT_EQ(json::to_compact(json::JsonValue("\xe2\x80\x94\xe2\x80\x94\xe2\x80\t")),
            "\"\xe2\x80\x94\xe2\x80\x94\xe2\x80\\t\"");
}

TEST(JsonWrite, NumbersInTheirShortestForm) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.0, "1.0"},       {0.1, "0.1"},         {-2.5, "-2.5"},        {1e21, "1e21"},
      {1.5e-7, "1.5e-7"}, {1e16, "1e16"},       {1e15, "1000000000000000.0"},
      {0.0001, "0.0001"}, {1e-5, "0.00001"},    {1e-6, "1e-6"},        {-0.0, "-0.0"},
      {0.0, "0.0"},       {123456.789, "123456.789"},                  {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},              {1.2345e30, "1.2345e30"},
      {std::numeric_limits<double>::infinity(), "null"},               {std::nan(""), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::to_compact(json::JsonValue(c.value)), c.text) << c.text;
  EXPECT_EQ(json::to_compact(json::JsonValue(UINT64_MAX)), "18446744073709551615");
  EXPECT_EQ(json::to_compact(json::JsonValue(INT64_MIN)), "-9223372036854775808");
}

TEST(JsonWrite, ObjectsInKeyOrderWhateverTheInsertionOrder) {
  json::Object o;
  o.insert_or_assign("x-b", 1);
  o.insert_or_assign("x-a", json::array("s", nullptr, true, json::Object{}));
  o["B"] = json::Array{};
  EXPECT_EQ(json::to_compact(o), R"({"B":[],"x-a":["s",null,true,{}],"x-b":1})");
  EXPECT_EQ(json::to_pretty(o), "{\n  \"B\": [],\n  \"x-a\": [\n    \"s\",\n    null,\n    true,\n    {}\n  ],\n  \"x-b\": 1\n}");
}

TEST(JsonWrite, AnObjectBuiltInAGivenOrderKeepsItUntilChanged) {
  json::Object given = json::Object::in_given_order({{"zeta", json::JsonValue(1)}, {"alpha", json::JsonValue("a")}, {"mid", json::JsonValue()}});
  EXPECT_EQ(json::to_compact(json::JsonValue(given)), R"({"zeta":1,"alpha":"a","mid":null})");
  EXPECT_EQ(json::to_compact(json::JsonValue(json::Array{json::JsonValue(given)})), R"([{"zeta":1,"alpha":"a","mid":null}])");
  // Equal to the same members in key order; found by key.
  EXPECT_EQ(given, (json::Object{{"alpha", json::JsonValue("a")}, {"mid", json::JsonValue()}, {"zeta", json::JsonValue(1)}}));
  EXPECT_EQ(*given.find("alpha"), json::JsonValue("a"));
  // A change sorts it.
  given.insert_or_assign("beta", json::JsonValue(true));
  EXPECT_EQ(json::to_compact(json::JsonValue(given)), R"({"alpha":"a","beta":true,"mid":null,"zeta":1})");
}

TEST(JsonWrite, TextReadsBackEqual) {
  const char* texts[] = {
      R"({"a":[1,-2,3.25,1e300,"\u0000\ud83d\ude00",{"z":null,"y":false}],"b":{}})",
      R"([0.30000000000000004,4.9e-324,-1.0,18446744073709551615,-9223372036854775808])",
  };
  for (const char* t : texts) {
    auto v = json::parse(t);
    ASSERT_TRUE(v.has_value()) << t;
    auto again = json::parse(json::to_compact(*v));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *v) << t;
    auto pretty = json::parse(json::to_pretty(*v));
    ASSERT_TRUE(pretty.has_value());
    EXPECT_EQ(*pretty, *v) << t;
  }
}

TEST(JsonValue, StructuralEquality) {
  EXPECT_EQ(json::JsonValue(5), json::JsonValue(5u));
  EXPECT_NE(json::JsonValue(5), json::JsonValue(5.0));
  EXPECT_NE(json::JsonValue(-1), json::JsonValue(-1.0));
  EXPECT_EQ(json::JsonValue(json::Object{{"a", 1}, {"b", "x"}}), json::JsonValue(json::Object{{"b", "x"}, {"a", 1}}));
  EXPECT_NE(json::JsonValue(json::Object{{"a", 1}}), json::JsonValue(json::Object{{"a", 1}, {"b", nullptr}}));
  EXPECT_NE(json::JsonValue(json::array(1, 2)), json::JsonValue(json::array(2, 1)));
  json::Object o{{"a", 1}};
  EXPECT_TRUE(o.erase("a"));
  EXPECT_FALSE(o.erase("a"));
  EXPECT_TRUE(o.empty());
}

}  // namespace
