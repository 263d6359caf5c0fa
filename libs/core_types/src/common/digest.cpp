#include "qv/core_types/common/digest.hpp"

#include <fmt/format.h>

#include "qv/platform/crypto/hex.hpp"

namespace qv::core_types {

std::string digest_hex(const Digest& digest) {
  return platform::hex_encode(std::span<const std::uint8_t>(digest));
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

CoreResult<Digest> parse_digest_hex(std::string_view text, std::string_view name) {
  if (text.size() != 64) {
    return std::unexpected(CoreError::validation(
        fmt::format("a {} hash has 64 hex characters, got {}", name, text.size())));
  }
  Digest out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = hex_value(text[2 * i]);
    const int lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      return std::unexpected(CoreError::validation(fmt::format("a {} hash must be hexadecimal", name)));
    }
    out[i] = static_cast<std::uint8_t>((hi << 4) | lo);
  }
  return out;
}

}  // namespace

CoreResult<Digest> parse_sha256_hex(std::string_view text) { return parse_digest_hex(text, "SHA-256"); }
CoreResult<Digest> parse_blake3_hex(std::string_view text) { return parse_digest_hex(text, "BLAKE3"); }

}  // namespace qv::core_types
