#include "qv/manifest/text_helpers.hpp"

#include "qv/platform/unicode.hpp"

namespace qv::manifest {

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
