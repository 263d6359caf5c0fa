#include "qv/platform/crypto/hex.hpp"

#include <array>
#include <cstring>

namespace qv::platform {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

// The two digits of every byte value, side by side.
constexpr auto kPairs = [] {
  std::array<char, 512> pairs{};
  for (std::size_t b = 0; b < 256; ++b) {
    pairs[2 * b] = kDigits[b >> 4];
    pairs[2 * b + 1] = kDigits[b & 0x0F];
  }
  return pairs;
}();

}  // namespace

// The text is grown once and each byte's two digits copied in from a table: every digest of a
// journal entry is written here, hundreds of thousands of them when a deploy or a restore writes
// its journals. Two appends a byte, each checking room and ending the text anew, took 332 of the
// samples of the deploy road bench at 100,000 files on tmpfs (six deploys and restores, perf at
// 150 Hz, all threads: 6.7 % of them, the largest single share); this takes 16.
void hex_append(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t at = out.size();
  out.resize(at + bytes.size() * 2);
  char* p = out.data() + at;
  for (auto b : bytes) {
    std::memcpy(p, &kPairs[2 * std::size_t{b}], 2);
    p += 2;
  }
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  hex_append(out, bytes);
  return out;
}

std::string hex_encode(std::string_view bytes) {
  return hex_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool is_lower_hex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace qv::platform
