// `n` copies of a text, for length limits in tests.
#pragma once

#include <string>
#include <string_view>

namespace qv::backend::test {

inline std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace qv::backend::test
