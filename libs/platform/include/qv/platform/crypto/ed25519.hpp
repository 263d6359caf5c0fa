#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace qv::platform::ed25519 {

using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;
using Seed = std::array<std::uint8_t, 32>;

// Why a strict verification refused a signature.
enum class VerifyFailure {
  KeyNotOnCurve,     // the public key is not the canonical encoding of a curve point
  KeySmallOrder,     // the public key is a point of small order
  NonCanonicalS,     // S is not below the group order
  RNotOnCurve,       // R does not decompress to a curve point
  RSmallOrder,       // R is a point of small order
  Mismatch,          // the equation does not hold
};

std::string_view describe(VerifyFailure failure);

// True when the 32 bytes are the canonical compressed form of a point of the curve
// (y below the field prime, a square root for x, no "negative zero").
bool is_curve_point(std::span<const std::uint8_t, 32> encoded);

// True when the bytes decode to a point whose order divides 8 (false for non-points).
bool is_small_order(std::span<const std::uint8_t, 32> encoded);

// Pure Ed25519 (RFC 8032) with the strict refusals: non-canonical S, R or key not a curve
// point, R or key of small order.
std::expected<void, VerifyFailure> verify_strict(const PublicKey& key,
                                                 std::span<const std::uint8_t> message,
                                                 const Signature& signature);
std::expected<void, VerifyFailure> verify_strict(const PublicKey& key, std::string_view message,
                                                 const Signature& signature);

// Key generation and signing, for tools and tests that make signed data of their own.
struct KeyPair {
  Seed seed{};
  PublicKey public_key{};
};
KeyPair generate_keypair();
KeyPair keypair_from_seed(const Seed& seed);
Signature sign(const KeyPair& pair, std::span<const std::uint8_t> message);
Signature sign(const KeyPair& pair, std::string_view message);

}  // namespace qv::platform::ed25519
