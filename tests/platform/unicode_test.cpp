#include "qv/platform/unicode.hpp"

#include <gtest/gtest.h>

namespace qv::platform {
namespace {

TEST(Unicode, WhiteSpaceIsTheUnicodeProperty) {
  for (char32_t c : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u2028',
                     U'\u3000'})
    EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  for (char32_t c : {U'a', U'\u200B', U'\uFEFF', U'\u180E', U'_', U'\0'})
    EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
}

TEST(Unicode, TrimRemovesWhiteSpaceAtBothEnds) {
  struct Case {
    std::string_view in, both, start, end;
  } cases[] = {
      {"", "", "", ""},
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\u3000\u00A0x\u2029", "x", "x\u2029", "\u3000\u00A0x"},
      {"\t\n", "", "", ""},
      {"\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"},
      {"\xFF x \xFF", "\xFF x \xFF", "\xFF x \xFF", "\xFF x \xFF"},
      {"é ", "é", "é ", "é"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in), c.both) << c.in;
    EXPECT_EQ(trim_start(c.in), c.start) << c.in;
    EXPECT_EQ(trim_end(c.in), c.end) << c.in;
  }
}

TEST(Unicode, Utf8ValidationAndLossyDecoding) {
  struct Case {
    std::string_view in;
    bool valid;
    std::string_view lossy;
    std::size_t scalars;
  } cases[] = {
      {"", true, "", 0},
      {"abc", true, "abc", 3},
      {"ü€😀", true, "ü€😀", 3},
      {"\xC3", false, "\uFFFD", 1},
      {"a\x80z", false, "a\uFFFDz", 3},
      {"\xC0\xAF", false, "\uFFFD\uFFFD", 2},              // overlong
      {"\xED\xA0\x80", false, "\uFFFD\uFFFD\uFFFD", 3},    // surrogate
      {"\xF4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD", 4},  // above U+10FFFF
      {"\xE2\x82", false, "\uFFFD", 1},                    // truncated: one maximal subpart
      {"\xF0\x9F\x98x", false, "\uFFFDx", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.lossy;
    EXPECT_EQ(utf8_lossy(c.in), c.lossy);
    EXPECT_EQ(count_scalars(c.in), c.scalars) << c.lossy;
  }
}

TEST(Unicode, Utf16LengthCountsSurrogatePairs) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("aé€"), 3u);
  EXPECT_EQ(utf16_length("😀a"), 3u);
  EXPECT_EQ(from_utf16_lossy(to_utf16("x😀ü")), "x😀ü");
  EXPECT_EQ(from_utf32(decode_code_points("x😀ü")), "x😀ü");
}

TEST(Unicode, DecodeCodePointsGivesTheCharactersInOrder) {
  struct Case {
    std::string_view in;
    std::u32string chars;
  };
  const Case cases[] = {
      {"", U""},
      {"a/b", U"a/b"},
      {"x\xF0\x9F\x98\x80\xC3\xBC", U"x\U0001F600\u00FC"},
      // One replacement per ill-formed subpart, as utf8_lossy.
      {"a\xFF" "b\xE2\x82", U"a\uFFFDb\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_code_points(c.in), c.chars) << c.in;
}

TEST(Unicode, CaseMappings) {
  struct Case {
    std::string_view in, lower, simple;
  } cases[] = {
      {"ABC", "abc", "abc"},
      {"ÄÖÜ", "äöü", "äöü"},
      {"Straße", "straße", "straße"},
      {"İ", "i\u0307", "i"},
      {"ΣΑΣ", "σας", "σασ"},
      {"ǅ", "ǆ", "ǆ"},
      {"already lower", "already lower", "already lower"},
      {"Mods/ReadMe_[1]@Z.TXT\x7f", "mods/readme_[1]@z.txt\x7f", "mods/readme_[1]@z.txt\x7f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
    EXPECT_EQ(to_lower_simple(c.in), c.simple) << c.in;
  }
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_upper("ǆx"), "ǄX");
  EXPECT_EQ(to_upper("1a-é"), "1A-É");
}

TEST(Unicode, CharacterClasses) {
  EXPECT_TRUE(is_control(U'\x7f'));
  EXPECT_TRUE(is_control(U'\u0085'));
  EXPECT_FALSE(is_control(U'\u200B'));
}

}  // namespace
}  // namespace qv::platform
