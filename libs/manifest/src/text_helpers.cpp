#include "qv/manifest/text_helpers.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "qv/platform/unicode.hpp"

namespace qv::manifest {

bool is_escaped_in_message(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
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
