#include "qv/platform/crypto/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

#include "qv/platform/crypto/hex.hpp"

namespace {

using qv::platform::hex_encode;
using qv::platform::Sha256;
using qv::platform::sha256;

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(hex_encode(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex_encode(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string text(100'000, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 31 % 251);
  Sha256 hasher;
  for (std::size_t at = 0; at < text.size(); at += 4093) hasher.update(std::string_view(text).substr(at, 4093));
  hasher.update(std::string_view());
  EXPECT_EQ(hasher.finish(), sha256(text));
}

}  // namespace
