#include "qv/manifest/text_helpers.hpp"

#include <gtest/gtest.h>

#include "qv/platform/json/parse.hpp"

namespace qv::manifest {
namespace {

std::string repeat_piece(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(TruncateForMessage, CutsAfterEightyScalarValues) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {repeat_piece("a", 80), repeat_piece("a", 80)},
      {repeat_piece("a", 81), repeat_piece("a", 80) + "\u2026"},
      {repeat_piece("é", 80), repeat_piece("é", 80)},
      {repeat_piece("é", 81), repeat_piece("é", 80) + "\u2026"},
      {repeat_piece("😀", 100), repeat_piece("😀", 80) + "\u2026"},
      {"  spaced  ", "  spaced  "},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_for_message(c.in), c.out);
}

TEST(TruncateForMessage, NeverEscapesOrTrims) {
  const std::string texts[] = {
      "a\tb\nc\rd",
      std::string("a\0b", 3),
      "\x1b[31m",
      "\u0085",
      "abc\u202Etxt.exe",
      "\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069",
      "\u200F\u00A0\u2029 kept",
      "C:\\Games",
  };
  for (const auto& text : texts) EXPECT_EQ(truncate_for_message(text), text) << text;
  // The cut counts the characters as given.
  EXPECT_EQ(truncate_for_message(repeat_piece("\u202E", 81)), repeat_piece("\u202E", 80) + "\u2026");
  EXPECT_EQ(truncate_for_message(repeat_piece("\n", 100)), repeat_piece("\n", 80) + "\u2026");
}

TEST(JsonValueEq, StructuralEquality) {
  EXPECT_TRUE(json_value_eq(*json::parse(R"({"from":"a","to":"mods:/"})"), *json::parse(R"({"to":"mods:/","from":"a"})")));
  EXPECT_FALSE(json_value_eq(*json::parse("[1,2]"), *json::parse("[2,1]")));
  EXPECT_FALSE(json_value_eq(*json::parse("1"), *json::parse("1.0")));
  EXPECT_FALSE(json_value_eq(*json::parse(R"("1")"), *json::parse("1")));
  EXPECT_TRUE(json_value_eq(*json::parse("-1"), *json::parse("-1")));
  EXPECT_FALSE(json_value_eq(*json::parse("null"), *json::parse("false")));
}

}  // namespace
}  // namespace qv::manifest
