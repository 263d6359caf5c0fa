#include "qv/core_types/common/text.hpp"

#include <algorithm>
#include <memory>

#include <unicode/ucasemap.h>

#include "qv/platform/unicode.hpp"

namespace qv::core_types {

std::string to_upper_unicode(std::string_view text) {
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  const std::string valid = platform::utf8_lossy(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
  if (U_FAILURE(status)) return valid;
  std::string out(valid.size() * 3 + 4, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToUpper(map.get(), out.data(), static_cast<int32_t>(out.size()), valid.data(),
                                           static_cast<int32_t>(valid.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(n));
      continue;
    }
    if (U_FAILURE(status)) return valid;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return valid;
}

std::strong_ordering cmp_ignore_case(std::string_view a, std::string_view b) {
  // Plain ASCII lowers byte by byte, whatever stands around it; the first byte outside ASCII hands
  // the whole comparison to the full mapping. A rest after a common ASCII prefix is never empty
  // once lowered, so the shorter text still comes first.
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x >= 0x80 || y >= 0x80) return platform::to_lower(a).compare(platform::to_lower(b)) <=> 0;
    const unsigned char lx = x >= 'A' && x <= 'Z' ? static_cast<unsigned char>(x - 'A' + 'a') : x;
    const unsigned char ly = y >= 'A' && y <= 'Z' ? static_cast<unsigned char>(y - 'A' + 'a') : y;
    if (lx != ly) return lx <=> ly;
  }
  return a.size() <=> b.size();
}

std::string take_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) platform::decode_utf8(text, pos);
  return std::string(text.substr(0, pos));
}

}  // namespace qv::core_types
