#pragma once
// 32-byte digests (SHA-256 and BLAKE3) and their 64-digit hexadecimal text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "qv/core_types/common/error.hpp"

namespace qv::core_types {

using Digest = std::array<std::uint8_t, 32>;

// 64 lower-case hexadecimal digits.
std::string digest_hex(const Digest& digest);
inline std::string sha256_to_hex(const Digest& digest) { return digest_hex(digest); }

// Exactly 64 hexadecimal digits of either case; fails with a Validation error without issues.
CoreResult<Digest> parse_sha256_hex(std::string_view text);
CoreResult<Digest> parse_blake3_hex(std::string_view text);

}  // namespace qv::core_types
