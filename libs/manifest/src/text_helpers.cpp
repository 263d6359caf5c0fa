#include "qv/manifest/text_helpers.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "qv/platform/unicode.hpp"

namespace qv::manifest {

bool is_escaped_in_message(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string escape_char_for_message(char32_t c) {
  switch (c) {
    case U'\0': return "\\0";
    case U'\t': return "\\t";
    case U'\r': return "\\r";
    case U'\n': return "\\n";
    default: return fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  }
}

std::string escape_for_message(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = platform::decode_utf8(text, pos);
    if (is_escaped_in_message(c)) {
      out += escape_char_for_message(c);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

bool json_value_eq(const json::JsonValue& a, const json::JsonValue& b) { return a == b; }

std::string truncate_for_message(std::string_view text) {
  std::size_t pos = 0, count = 0;
  while (pos < text.size() && count < kMessageValueChars) {
    platform::decode_utf8(text, pos);
    ++count;
  }
  if (pos >= text.size()) return std::string(text);
  std::string out(text.substr(0, pos));
  out += "\u2026";
  return out;
}

}  // namespace qv::manifest
