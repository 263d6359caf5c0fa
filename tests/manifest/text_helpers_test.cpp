#include "qv/manifest/text_helpers.hpp"

#include <gtest/gtest.h>

#include "qv/platform/json/parse.hpp"

namespace qv::manifest {
namespace {

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(TruncateForMessage, CutsAfterEightyScalarValues) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {repeat("a", 80), repeat("a", 80)},
      {repeat("a", 81), repeat("a", 80) + "\u2026"},
      {repeat("é", 80), repeat("é", 80)},
      {repeat("é", 81), repeat("é", 80) + "\u2026"},
      {repeat("😀", 100), repeat("😀", 80) + "\u2026"},
      {"  spaced  ", "  spaced  "},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_for_message(c.in), c.out);
}

TEST(TruncateForMessage, EscapesControlAndBidiCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {std::string("a\0b", 3), "a\\0b"},
      {"\x1b[31m", "\\u{1b}[31m"},
      {"\u0085", "\\u{85}"},
      {"abc\u202Etxt.exe", "abc\\u{202e}txt.exe"},
      {"\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069", "\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
      {"\u200F\u00A0\u2029 kept", "\u200F\u00A0\u2029 kept"},
      {"C:\\Games", "C:\\Games"},
      // Cut at 80 characters of the text as given, then escaped.
      {repeat("\u202E", 81), repeat("\\u{202e}", 80) + "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_for_message(c.in), c.out) << c.in;
  EXPECT_EQ(escape_for_message(repeat("\n", 100)), repeat("\\n", 100));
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
