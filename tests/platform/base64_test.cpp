#include "qv/platform/base64.hpp"

#include <gtest/gtest.h>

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
