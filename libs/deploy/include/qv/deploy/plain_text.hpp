#pragma once
// Finding, eight bytes at a time, where a run of text stops being plain JSON string content: a
// quote, a backslash, a control character or a byte of a multi-byte character. The journal
// reader skips such runs when it reads a string, the writer copies them whole when it writes one.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qv::deploy {

// The bytes of a word that end a plain run, each marked by its high bit. The lowest byte marked is
// always a true one; those above it may be false alarms.
constexpr std::uint64_t plain_stops_in(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  const std::uint64_t quote = w ^ (ones * '"');
  const std::uint64_t backslash = w ^ (ones * '\\');
  return (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((w - ones * 0x20) & ~w) | w) & highs;
}

// Whether every byte of `s` is plain: ASCII, printable for JSON, neither a quote nor a backslash.
// Such a text is written between quotes as it is, and is well-formed UTF-8.
inline bool is_plain_text(std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  for (; end - p >= 8; p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (plain_stops_in(w) != 0) return false;
  }
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace qv::deploy
