#include "qv/backend/shared/slug.hpp"

#include "qv/platform/unicode.hpp"

namespace qv::backend {

std::string slugify(std::string_view text) {
  const std::string lower = platform::to_lower(text);
  std::string out;
  std::size_t pos = 0;
  while (pos < lower.size()) {
    const char32_t c = platform::decode_utf8(lower, pos);
    const bool keep = (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9');
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else if (!out.empty() && out.back() != '-') {
      out.push_back('-');
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  if (out.size() > 63) {
    out.resize(63);
    while (!out.empty() && out.back() == '-') out.pop_back();
  }
  if (out.size() < 2) return "mod-" + out;
  return out;
}

}  // namespace qv::backend
