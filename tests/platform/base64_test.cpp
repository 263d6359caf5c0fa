#include "qv/platform/crypto/base64.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

using qv::platform::base64_decode_strict;
using qv::platform::base64_decode_trimmed;
using qv::platform::base64_encode;

std::string as_text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(Base64, RoundTripsEveryTailLength) {
  for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    auto enc = base64_encode(s);
    auto dec = base64_decode_strict(enc);
    ASSERT_TRUE(dec) << s << ": " << dec.error();
    EXPECT_EQ(as_text(*dec), s);
  }
  EXPECT_EQ(base64_encode(std::string_view("foobar")), "Zm9vYmFy");
  EXPECT_EQ(base64_encode(std::string_view("fo")), "Zm8=");
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(as_text(*base64_decode_strict(base64_encode(all))), all);
}

TEST(Base64, StrictDecoderRefusesLenientForms) {
  const char* bad[] = {
      "Zm8",        // padding missing
      "Zg",         // padding missing
      "Zm9=",       // unused bits of the last symbol are not zero ("fo" is Zm8=)
      "Zh==",       // same with two padding characters
      "Zm 9v",      // blank inside
      "Zm9v\nYmFy", // line break inside
      "ab-_",       // URL-safe alphabet
      "Zm=v",       // padding inside
      "Z===",       // too much padding
      "====",
  };
  for (const char* text : bad) {
    auto r = base64_decode_strict(text);
    EXPECT_FALSE(r) << text;
    if (!r) {
      EXPECT_FALSE(r.error().empty());
    }
  }
}

TEST(Base64, TrimmedDecoderAllowsWhiteSpaceOnlyAtTheEnds) {
  EXPECT_EQ(as_text(*base64_decode_trimmed(" \t\nZm9v\r\n ")), "foo");
  // U+00A0 and U+3000 are Unicode white space.
  EXPECT_EQ(as_text(*base64_decode_trimmed("\xC2\xA0Zm9v\xE3\x80\x80")), "foo");
  EXPECT_FALSE(base64_decode_trimmed(" Zm 9v "));
}

}  // namespace

namespace {

using qv::platform::base64url_decode;
using qv::platform::base64url_encode;

TEST(Base64Url, WritesTheUrlAlphabetWithoutPaddingAndReadsItBack) {
  // 0xFB 0xFF 0xBF is "+/+/" in the standard alphabet.
  const std::string bytes = "\xFB\xFF\xBF";
  EXPECT_EQ(base64_encode(bytes), "+/+/");
  EXPECT_EQ(base64url_encode(bytes), "-_-_");
  EXPECT_EQ(base64url_encode(std::string_view("fo")), "Zm8");
  EXPECT_EQ(base64url_encode(std::string_view("f")), "Zg");
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (std::size_t n = 0; n <= 6; ++n) {
    const std::string part = all.substr(250 - n, n);
    auto dec = base64url_decode(base64url_encode(part));
    ASSERT_TRUE(dec) << n << ": " << dec.error();
    EXPECT_EQ(as_text(*dec), part);
  }
  EXPECT_EQ(as_text(*base64url_decode(base64url_encode(all))), all);
}

TEST(Base64Url, ReadsPaddedAndUnpaddedFormsAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<std::string> decoded;
  };
  const Case cases[] = {
      {"Zm8", "fo"},      {"Zm8=", "fo"},     {"Zg", "f"},        {"Zg==", "f"},  {"", ""},
      {"-_-_", "\xFB\xFF\xBF"},
      {"+/+/", std::nullopt},   // standard alphabet
      {"Zm9", std::nullopt},    // unused bits are not zero ("fo" is Zm8)
      {"Z", std::nullopt},      // one symbol cannot hold a byte
      {"Zm9vY", std::nullopt},  // same after a whole group
      {"Zm8==", std::nullopt},  // padding that does not make a multiple of four
      {"Zg=", std::nullopt},
      {"Zm=8", std::nullopt},   // padding inside
      {"Zm 8", std::nullopt},   // blank inside
      {" Zm8", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = base64url_decode(c.text);
    if (c.decoded) {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(as_text(*r), *c.decoded) << c.text;
    } else {
      EXPECT_FALSE(r) << c.text;
      if (!r) {
        EXPECT_FALSE(r.error().empty()) << c.text;
      }
    }
  }
  EXPECT_EQ(base64url_decode("Z").error(), "invalid length 1: one symbol too many");
  EXPECT_EQ(base64url_decode("Z*").error(), "invalid character `*` at offset 1");
}

}  // namespace
