#include "qv/platform/crypto/base64.hpp"

#include <array>

#include <fmt/format.h>

#include "qv/platform/unicode.hpp"

namespace qv::platform {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using Table = std::array<std::int8_t, 256>;

constexpr Table make_table(std::string_view alphabet) {
  Table t{};
  for (auto& v : t) v = -1;
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return t;
}
constexpr Table kTable = make_table(kAlphabet);
constexpr Table kUrlTable = make_table(kUrlAlphabet);

std::string describe(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x21 && u < 0x7f) return fmt::format("`{}`", c);
  return fmt::format("byte 0x{:02x}", u);
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Groups of three bytes as four symbols; the last group short, padded with "=" when asked.
std::string encode(std::span<const std::uint8_t> bytes, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    out.push_back(alphabet[(n >> 6) & 63]);
    out.push_back(alphabet[n & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t n = bytes[i] << 16;
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    if (pad) out += "==";
  } else if (rest == 2) {
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    out.push_back(alphabet[(n >> 6) & 63]);
    if (pad) out.push_back('=');
  }
  return out;
}

// Decodes the symbols before the padding: every one in the table, zero bits left over at the end.
std::expected<std::vector<std::uint8_t>, std::string> decode_symbols(std::string_view text, std::size_t data_chars,
                                                                     const Table& table) {
  std::vector<std::uint8_t> out;
  out.reserve(data_chars / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_chars; ++i) {
    auto v = table[static_cast<unsigned char>(text[i])];
    if (v < 0) {
      if (text[i] == '=') return std::unexpected(fmt::format("misplaced padding at offset {}", i));
      return std::unexpected(fmt::format("invalid character {} at offset {}", describe(text[i]), i));
    }
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
    }
  }
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    return std::unexpected(
        fmt::format("invalid last symbol {}: its unused bits are not zero", describe(text[data_chars - 1])));
  }
  return out;
}

std::size_t padding_of(std::string_view text) {
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = 1;
  if (text.size() >= 2 && text[text.size() - 2] == '=') pad = 2;
  return pad;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) { return encode(bytes, kAlphabet, true); }

std::string base64_encode(std::string_view bytes) { return base64_encode(as_bytes(bytes)); }

std::expected<std::vector<std::uint8_t>, std::string> base64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) {
    // Find a bad character first: it explains the fault better than the length.
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '=' && kTable[static_cast<unsigned char>(text[i])] < 0) {
        return std::unexpected(fmt::format("invalid character {} at offset {}", describe(text[i]), i));
      }
    }
    return std::unexpected(
        fmt::format("invalid length {}: base64 text must be padded to a multiple of 4", text.size()));
  }
  return decode_symbols(text, text.size() - padding_of(text), kTable);
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode_trimmed(std::string_view text) {
  return base64_decode_strict(trim(text));
}

std::string base64url_encode(std::span<const std::uint8_t> bytes) { return encode(bytes, kUrlAlphabet, false); }

std::string base64url_encode(std::string_view bytes) { return base64url_encode(as_bytes(bytes)); }

std::expected<std::vector<std::uint8_t>, std::string> base64url_decode(std::string_view text) {
  // Padding counts only where it makes the length a multiple of four.
  const std::size_t pad = text.size() % 4 == 0 ? padding_of(text) : 0;
  const std::size_t data_chars = text.size() - pad;
  if (data_chars % 4 == 1) {
    // A bad character explains the fault better than the length.
    for (std::size_t i = 0; i < data_chars; ++i) {
      if (kUrlTable[static_cast<unsigned char>(text[i])] < 0) return decode_symbols(text, data_chars, kUrlTable);
    }
    return std::unexpected(fmt::format("invalid length {}: one symbol too many", text.size()));
  }
  return decode_symbols(text, data_chars, kUrlTable);
}

}  // namespace qv::platform
