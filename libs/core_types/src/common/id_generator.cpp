#include "qv/core_types/common/id_generator.hpp"

#include <openssl/rand.h>

#include <random>

namespace qv::core_types {

namespace {

std::array<std::uint8_t, 16> random_bytes() {
  std::array<std::uint8_t, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // The operating system's source, should OpenSSL's ever be unavailable.
    std::random_device device;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
  }
  return bytes;
}

}  // namespace

std::string uuid_v4_hex(std::array<std::uint8_t, 16> bytes) {
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (const std::uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes) {
  std::string out = uuid_v4_hex(bytes);
  static constexpr std::array<std::size_t, 4> kHyphens = {20, 16, 12, 8};  // from the end, so earlier places stay
  for (const std::size_t at : kHyphens) out.insert(at, 1, '-');
  return out;
}

std::string random_uuid_v4_text() { return uuid_v4_text(random_bytes()); }

std::string RandomIdGenerator::new_id() { return uuid_v4_hex(random_bytes()); }

}  // namespace qv::core_types
