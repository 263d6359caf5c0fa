#include "qv/platform/crypto/ed25519.hpp"

#include <memory>
#include <optional>
#include <stdexcept>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace qv::platform::ed25519 {
namespace {

// --- Field and curve arithmetic on OpenSSL big numbers (only for the strict checks) ---

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn bn() {
  Bn b(BN_new());
  if (!b) throw std::bad_alloc();
  return b;
}
Bn bn_word(unsigned long w) {
  auto b = bn();
  BN_set_word(b.get(), w);
  return b;
}
Bn bn_le(std::span<const std::uint8_t> bytes) {
  Bn b(BN_lebin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  if (!b) throw std::bad_alloc();
  return b;
}

struct Curve {
  std::unique_ptr<BN_CTX, CtxFree> ctx{BN_CTX_new()};
  Bn p = bn();
  Bn d = bn();
  Bn sqrt_m1 = bn();
  Bn l = bn();

  Curve() {
    // p = 2^255 - 19
    BN_set_bit(p.get(), 255);
    BN_sub_word(p.get(), 19);
    // d = -121665 / 121666 mod p
    auto num = bn_word(121665);
    auto den = bn_word(121666);
    auto inv = bn();
    BN_mod_inverse(inv.get(), den.get(), p.get(), ctx.get());
    BN_mod_mul(d.get(), num.get(), inv.get(), p.get(), ctx.get());
    BN_sub(d.get(), p.get(), d.get());
    // sqrt(-1) = 2^((p-1)/4) mod p
    auto e = bn();
    BN_sub_word(BN_copy(e.get(), p.get()), 1);
    BN_rshift(e.get(), e.get(), 2);
    auto two = bn_word(2);
    BN_mod_exp(sqrt_m1.get(), two.get(), e.get(), p.get(), ctx.get());
    // l = 2^252 + 27742317777372353535851937790883648493
    BIGNUM* raw = nullptr;
    BN_dec2bn(&raw, "27742317777372353535851937790883648493");
    l.reset(raw);
    auto top = bn();
    BN_set_bit(top.get(), 252);
    BN_add(l.get(), l.get(), top.get());
  }

  Bn mul(const BIGNUM* a, const BIGNUM* b) {
    auto r = bn();
    BN_mod_mul(r.get(), a, b, p.get(), ctx.get());
    return r;
  }
  Bn add(const BIGNUM* a, const BIGNUM* b) {
    auto r = bn();
    BN_mod_add(r.get(), a, b, p.get(), ctx.get());
    return r;
  }
  Bn sub(const BIGNUM* a, const BIGNUM* b) {
    auto r = bn();
    BN_mod_sub(r.get(), a, b, p.get(), ctx.get());
    return r;
  }
  Bn inv(const BIGNUM* a) {
    auto r = bn();
    BN_mod_inverse(r.get(), a, p.get(), ctx.get());
    return r;
  }
  Bn pow(const BIGNUM* a, const BIGNUM* e) {
    auto r = bn();
    BN_mod_exp(r.get(), a, e, p.get(), ctx.get());
    return r;
  }
};

struct Point {
  Bn x;
  Bn y;
};

// RFC 8032 section 5.1.3, refusing non-canonical y and "negative zero".
std::optional<Point> decompress(Curve& c, std::span<const std::uint8_t, 32> encoded) {
  std::array<std::uint8_t, 32> b{};
  std::copy(encoded.begin(), encoded.end(), b.begin());
  const bool x_sign = (b[31] & 0x80) != 0;
  b[31] &= 0x7f;
  auto y = bn_le(b);
  if (BN_cmp(y.get(), c.p.get()) >= 0) return std::nullopt;
  auto one = bn_word(1);
  auto yy = c.mul(y.get(), y.get());
  auto u = c.sub(yy.get(), one.get());
  auto v = c.add(c.mul(c.d.get(), yy.get()).get(), one.get());
  // x = u v^3 (u v^7)^((p-5)/8)
  auto v3 = c.mul(c.mul(v.get(), v.get()).get(), v.get());
  auto v7 = c.mul(c.mul(v3.get(), v3.get()).get(), v.get());
  auto e = bn();
  BN_copy(e.get(), c.p.get());
  BN_sub_word(e.get(), 5);
  BN_rshift(e.get(), e.get(), 3);
  auto x = c.mul(c.mul(u.get(), v3.get()).get(), c.pow(c.mul(u.get(), v7.get()).get(), e.get()).get());
  auto vxx = c.mul(v.get(), c.mul(x.get(), x.get()).get());
  if (BN_cmp(vxx.get(), u.get()) != 0) {
    auto zero = bn_word(0);
    auto neg_u = c.sub(zero.get(), u.get());
    if (BN_cmp(vxx.get(), neg_u.get()) != 0) return std::nullopt;
    x = c.mul(x.get(), c.sqrt_m1.get());
  }
  if (BN_is_zero(x.get()) && x_sign) return std::nullopt;
  if ((BN_is_odd(x.get()) != 0) != x_sign) {
    auto zero = bn_word(0);
    x = c.sub(zero.get(), x.get());
  }
  return Point{std::move(x), std::move(y)};
}

// Affine addition on -x^2 + y^2 = 1 + d x^2 y^2 (complete for points of the curve).
Point add(Curve& c, const Point& a, const Point& b) {
  auto one = bn_word(1);
  auto x1y2 = c.mul(a.x.get(), b.y.get());
  auto y1x2 = c.mul(a.y.get(), b.x.get());
  auto x1x2 = c.mul(a.x.get(), b.x.get());
  auto y1y2 = c.mul(a.y.get(), b.y.get());
  auto t = c.mul(c.d.get(), c.mul(x1x2.get(), y1y2.get()).get());
  auto x3 = c.mul(c.add(x1y2.get(), y1x2.get()).get(), c.inv(c.add(one.get(), t.get()).get()).get());
  auto y3 = c.mul(c.add(y1y2.get(), x1x2.get()).get(), c.inv(c.sub(one.get(), t.get()).get()).get());
  return Point{std::move(x3), std::move(y3)};
}

bool small_order(Curve& c, const Point& p) {
  Point q{bn(), bn()};
  BN_copy(q.x.get(), p.x.get());
  BN_copy(q.y.get(), p.y.get());
  for (int i = 0; i < 3; ++i) q = add(c, q, q);
  return BN_is_zero(q.x.get()) && BN_is_one(q.y.get());
}

// S must be below the group order l.
bool canonical_scalar(Curve& c, std::span<const std::uint8_t> s) {
  auto v = bn_le(s);
  return BN_cmp(v.get(), c.l.get()) < 0;
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

std::string_view describe(VerifyFailure failure) {
  switch (failure) {
    case VerifyFailure::KeyNotOnCurve: return "public key is not a curve point";
    case VerifyFailure::KeySmallOrder: return "public key has small order";
    case VerifyFailure::NonCanonicalS: return "signature scalar is not canonical";
    case VerifyFailure::RNotOnCurve: return "signature R is not a curve point";
    case VerifyFailure::RSmallOrder: return "signature R has small order";
    case VerifyFailure::Mismatch: return "signature does not match";
  }
  return "signature error";
}

bool is_curve_point(std::span<const std::uint8_t, 32> encoded) {
  Curve c;
  return decompress(c, encoded).has_value();
}

bool is_small_order(std::span<const std::uint8_t, 32> encoded) {
  Curve c;
  auto p = decompress(c, encoded);
  return p && small_order(c, *p);
}

std::expected<void, VerifyFailure> verify_strict(const PublicKey& key,
                                                 std::span<const std::uint8_t> message,
                                                 const Signature& signature) {
  Curve c;
  auto a = decompress(c, std::span<const std::uint8_t, 32>(key));
  if (!a) return std::unexpected(VerifyFailure::KeyNotOnCurve);
  if (small_order(c, *a)) return std::unexpected(VerifyFailure::KeySmallOrder);
  if (!canonical_scalar(c, std::span<const std::uint8_t>(signature).subspan(32))) {
    return std::unexpected(VerifyFailure::NonCanonicalS);
  }
  auto r = decompress(c, std::span<const std::uint8_t, 32>(signature.data(), 32));
  if (!r) return std::unexpected(VerifyFailure::RNotOnCurve);
  if (small_order(c, *r)) return std::unexpected(VerifyFailure::RSmallOrder);

  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  if (!pkey) return std::unexpected(VerifyFailure::KeyNotOnCurve);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return std::unexpected(VerifyFailure::Mismatch);
  }
  int rc = EVP_DigestVerify(md.get(), signature.data(), signature.size(), message.data(), message.size());
  if (rc != 1) return std::unexpected(VerifyFailure::Mismatch);
  return {};
}

std::expected<void, VerifyFailure> verify_strict(const PublicKey& key, std::string_view message,
                                                 const Signature& signature) {
  return verify_strict(key,
                       std::span<const std::uint8_t>(
                           reinterpret_cast<const std::uint8_t*>(message.data()), message.size()),
                       signature);
}

KeyPair keypair_from_seed(const Seed& seed) {
  KeyPair pair;
  pair.seed = seed;
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  if (!pkey) throw std::runtime_error("ed25519: cannot build a key from a seed");
  std::size_t len = pair.public_key.size();
  if (EVP_PKEY_get_raw_public_key(pkey.get(), pair.public_key.data(), &len) != 1 || len != 32) {
    throw std::runtime_error("ed25519: cannot derive the public key");
  }
  return pair;
}

KeyPair generate_keypair() {
  Seed seed{};
  if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) != 1) {
    throw std::runtime_error("ed25519: no random bytes");
  }
  return keypair_from_seed(seed);
}

Signature sign(const KeyPair& pair, std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, pair.seed.data(), pair.seed.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  Signature sig{};
  std::size_t len = sig.size();
  if (!pkey || !md || EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(md.get(), sig.data(), &len, message.data(), message.size()) != 1 || len != 64) {
    throw std::runtime_error("ed25519: signing failed");
  }
  return sig;
}

Signature sign(const KeyPair& pair, std::string_view message) {
  return sign(pair, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(message.data()),
                                                  message.size()));
}

}  // namespace qv::platform::ed25519
