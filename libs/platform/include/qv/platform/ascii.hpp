#pragma once
// ASCII-only case helpers, for protocol words, hex digits and names the program itself defines.
// Text a user wrote goes through the Unicode helpers instead.
#include <cstddef>
#include <string>
#include <string_view>

namespace qv::platform {

constexpr char ascii_lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower_char(c);
  return out;
}

constexpr bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
  }
  return true;
}

}  // namespace qv::platform
