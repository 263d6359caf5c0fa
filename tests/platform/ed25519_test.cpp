#include "qv/platform/crypto/ed25519.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/sha.h>

namespace {

namespace ed = qv::platform::ed25519;

template <std::size_t N>
std::array<std::uint8_t, N> hex(std::string_view h) {
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(std::stoul(std::string(h.substr(2 * i, 2)), nullptr, 16));
  return out;
}

// RFC 8032, section 7.1, test 1 (empty message).
TEST(Ed25519, Rfc8032TestVector) {
  auto seed = hex<32>("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  auto pub = hex<32>("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  auto sig = hex<64>(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  auto pair = ed::keypair_from_seed(seed);
  EXPECT_EQ(pair.public_key, pub);
  EXPECT_EQ(ed::sign(pair, std::string_view()), sig);
  EXPECT_TRUE(ed::verify_strict(pub, std::string_view(), sig));
  EXPECT_EQ(ed::verify_strict(pub, std::string_view("x"), sig).error(), ed::VerifyFailure::Mismatch);
}

TEST(Ed25519, GeneratedKeySignsAndVerifies) {
  auto pair = ed::generate_keypair();
  auto sig = ed::sign(pair, std::string_view("hello"));
  EXPECT_TRUE(ed::is_curve_point(pair.public_key));
  EXPECT_FALSE(ed::is_small_order(pair.public_key));
  EXPECT_TRUE(ed::verify_strict(pair.public_key, std::string_view("hello"), sig));
  auto other = ed::generate_keypair();
  EXPECT_EQ(ed::verify_strict(other.public_key, std::string_view("hello"), sig).error(),
            ed::VerifyFailure::Mismatch);
}

// S + l is the same scalar mod l; a lenient verifier would accept it.
TEST(Ed25519, NonCanonicalSIsRefused) {
  auto pair = ed::generate_keypair();
  auto sig = ed::sign(pair, std::string_view("m"));
  auto l = hex<32>("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    unsigned v = sig[32 + i] + l[i] + carry;
    sig[32 + i] = static_cast<std::uint8_t>(v & 0xff);
    carry = v >> 8;
  }
  ASSERT_EQ(carry, 0u);
  EXPECT_EQ(ed::verify_strict(pair.public_key, std::string_view("m"), sig).error(),
            ed::VerifyFailure::NonCanonicalS);
}

// The identity as key and as R with S = 0 satisfies the plain equation for every message.
TEST(Ed25519, SmallOrderKeyIsRefused) {
  ed::PublicKey identity{};
  identity[0] = 1;
  ed::Signature sig{};
  sig[0] = 1;
  EXPECT_TRUE(ed::is_curve_point(identity));
  EXPECT_TRUE(ed::is_small_order(identity));
  EXPECT_EQ(ed::verify_strict(identity, std::string_view("anything"), sig).error(),
            ed::VerifyFailure::KeySmallOrder);
  // The point of order 2, (0, -1), and one of order 4, (sqrt(-1), 0).
  auto order2 = hex<32>("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  ed::PublicKey order4{};
  EXPECT_TRUE(ed::is_small_order(order2));
  EXPECT_TRUE(ed::is_small_order(order4));
}

struct BnDel {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnDel>;

// A signature with R = identity made with the real secret scalar: S = h * a mod l. It satisfies
// the verification equation, so only the small-order test on R refuses it.
TEST(Ed25519, SmallOrderRIsRefused) {
  auto pair = ed::generate_keypair();
  std::array<std::uint8_t, 64> digest{};
  SHA512(pair.seed.data(), pair.seed.size(), digest.data());
  std::array<std::uint8_t, 32> a_bytes{};
  std::copy_n(digest.begin(), 32, a_bytes.begin());
  a_bytes[0] &= 248;
  a_bytes[31] &= 127;
  a_bytes[31] |= 64;

  std::array<std::uint8_t, 32> r{};
  r[0] = 1;
  const std::string message = "small order R";
  std::string input(r.begin(), r.end());
  input.append(pair.public_key.begin(), pair.public_key.end());
  input += message;
  std::array<std::uint8_t, 64> hd{};
  SHA512(reinterpret_cast<const unsigned char*>(input.data()), input.size(), hd.data());

  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
  Bn hn(BN_lebin2bn(hd.data(), 64, nullptr));
  Bn an(BN_lebin2bn(a_bytes.data(), 32, nullptr));
  BIGNUM* lraw = nullptr;
  BN_dec2bn(&lraw, "7237005577332262213973186563042994240857116359379907606001950938285454250989");
  Bn l(lraw);
  Bn s(BN_new());
  BN_mod_mul(s.get(), hn.get(), an.get(), l.get(), ctx.get());
  ed::Signature sig{};
  std::copy(r.begin(), r.end(), sig.begin());
  ASSERT_EQ(BN_bn2lebinpad(s.get(), sig.data() + 32, 32), 32);

  EXPECT_EQ(ed::verify_strict(pair.public_key, message, sig).error(), ed::VerifyFailure::RSmallOrder);
}

TEST(Ed25519, BytesThatAreNotACurvePoint) {
  ed::PublicKey y2{};  // y = 2: (y^2 - 1) / (d y^2 + 1) has no square root
  y2[0] = 2;
  auto y_is_p = hex<32>("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");  // y >= p
  ed::PublicKey negative_zero{};  // x = 0 with the sign bit set
  negative_zero[0] = 1;
  negative_zero[31] = 0x80;
  for (const auto& k : {y2, y_is_p, negative_zero}) {
    EXPECT_FALSE(ed::is_curve_point(k));
    EXPECT_EQ(ed::verify_strict(k, std::string_view("m"), ed::Signature{}).error(),
              ed::VerifyFailure::KeyNotOnCurve);
  }
  auto pair = ed::generate_keypair();
  auto sig = ed::sign(pair, std::string_view("m"));
  std::copy(y2.begin(), y2.end(), sig.begin());
  EXPECT_EQ(ed::verify_strict(pair.public_key, std::string_view("m"), sig).error(),
            ed::VerifyFailure::RNotOnCurve);
}

}  // namespace
