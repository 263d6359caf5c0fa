#include "qv/core/text.hpp"

#include <memory>

#include <unicode/ucasemap.h>

#include "qv/core/paths.hpp"
#include "utf8.hpp"

namespace qv::core {

void append_utf8(std::string& out, char32_t code_point) { detail::append_utf8(out, code_point); }

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (detail::decode_utf8(text, pos) < 0) return false;
  }
  return true;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t pos = 0, n = 0;
  while (pos < text.size()) {
    detail::decode_utf8(text, pos);
    ++n;
  }
  return n;
}

std::string path_to_string_lossy(std::string_view path) {
  if (is_valid_utf8(path)) return std::string(path);
  std::string out;
  out.reserve(path.size());
  std::size_t pos = 0;
  while (pos < path.size()) {
    const std::size_t start = pos;
    const auto cp = detail::decode_utf8(path, pos);
    if (cp < 0) {
      detail::append_utf8(out, U'\uFFFD');
    } else {
      out.append(path.substr(start, pos - start));
    }
  }
  return out;
}

namespace {

using CaseFn = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view text, bool upper) {
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  std::string valid = ascii ? std::string(text) : path_to_string_lossy(text);
  if (ascii) {
    for (char& c : valid) {
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return valid;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                           &ucasemap_close);
  if (U_FAILURE(status)) return valid;
  const CaseFn fn = upper ? &ucasemap_utf8ToUpper : &ucasemap_utf8ToLower;
  std::string out(valid.size() * 3 + 4, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t n = fn(map.get(), out.data(), static_cast<int32_t>(out.size()), valid.data(),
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

}  // namespace

std::string to_lower_unicode(std::string_view text) { return map_case(text, false); }
std::string to_upper_unicode(std::string_view text) { return map_case(text, true); }

}  // namespace qv::core
