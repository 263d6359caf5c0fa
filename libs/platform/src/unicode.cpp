#include "qv/platform/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <vector>

namespace qv::platform {

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool is_control(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR; }

namespace {

// What a lead byte promises: how many continuation bytes follow and the allowed range of the
// first of them (which excludes overlong forms, surrogates and values above U+10FFFF).
struct Lead {
  std::size_t need = 0;
  char32_t bits = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  bool valid = false;
};

Lead lead_of(unsigned char b0) {
  Lead l;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    l = {1, static_cast<char32_t>(b0 & 0x1F), 0x80, 0xBF, true};
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    l = {2, static_cast<char32_t>(b0 & 0x0F), 0x80, 0xBF, true};
    if (b0 == 0xE0) l.lo = 0xA0;
    if (b0 == 0xED) l.hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    l = {3, static_cast<char32_t>(b0 & 0x07), 0x80, 0xBF, true};
    if (b0 == 0xF0) l.lo = 0x90;
    if (b0 == 0xF4) l.hi = 0x8F;
  }
  return l;
}

// Reads the sequence at `pos`: the scalar value, or nothing with `length` set to the maximal
// ill-formed subpart (at least one byte).
std::optional<char32_t> read_sequence(std::string_view s, std::size_t pos, std::size_t& length) {
  auto b0 = static_cast<unsigned char>(s[pos]);
  length = 1;
  if (b0 < 0x80) return b0;
  Lead l = lead_of(b0);
  if (!l.valid) return std::nullopt;
  char32_t cp = l.bits;
  for (std::size_t i = 1; i <= l.need; ++i) {
    if (pos + i >= s.size()) return std::nullopt;
    auto b = static_cast<unsigned char>(s[pos + i]);
    if (i == 1 ? (b < l.lo || b > l.hi) : (b < 0x80 || b > 0xBF)) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
    length = i + 1;
  }
  return cp;
}

}  // namespace

std::optional<char32_t> decode_utf8_strict(std::string_view s, std::size_t pos, std::size_t* length) {
  if (pos >= s.size()) return std::nullopt;
  std::size_t len = 0;
  auto cp = read_sequence(s, pos, len);
  if (cp && length) *length = len;
  return cp;
}

char32_t decode_utf8(std::string_view s, std::size_t& pos) {
  std::size_t len = 0;
  auto cp = read_sequence(s, pos, len);
  pos += len;
  return cp ? *cp : kReplacementChar;
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementChar;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::size_t len = 0;
    if (!decode_utf8_strict(s, pos, &len)) return false;
    pos += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t pos = 0;
  while (pos < s.size()) append_utf8(out, decode_utf8(s, pos));
  return out;
}

std::u32string decode_code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) out.push_back(decode_utf8(s, pos));
  return out;
}

std::string from_utf32(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::size_t count_scalars(std::string_view s) {
  std::size_t n = 0, pos = 0;
  while (pos < s.size()) {
    decode_utf8(s, pos);
    ++n;
  }
  return n;
}

std::size_t utf16_length(std::string_view s) {
  std::size_t n = 0, pos = 0;
  while (pos < s.size()) {
    // ASCII, the usual text of a path, is one unit a byte.
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      ++n;
      continue;
    }
    n += decode_utf8(s, pos) >= 0x10000 ? 2 : 1;
  }
  return n;
}

std::u16string to_utf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    char32_t c = decode_utf8(s, pos);
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string from_utf16_lossy(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacementChar;
    }
    append_utf8(out, c);
  }
  return out;
}

std::string_view trim_start(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t len = 0;
    auto c = decode_utf8_strict(s, pos, &len);
    if (!c || !is_white_space(*c)) break;
    pos += len;
  }
  return s.substr(pos);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Walk back to the start of the last sequence (at most four bytes).
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t len = 0;
    auto c = decode_utf8_strict(s, start, &len);
    if (!c || start + len != end || !is_white_space(*c)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

namespace {

template <typename Fn>
std::string map_utf16(std::string_view text, Fn fn) {
  std::u16string src = to_utf16(text);
  std::u16string dst(src.size() + src.size() / 2 + 4, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  auto len = fn(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    dst.assign(static_cast<std::size_t>(len), u'\0');
    status = U_ZERO_ERROR;
    len = fn(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
             reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), &status);
  }
  if (U_FAILURE(status)) return utf8_lossy(text);
  dst.resize(static_cast<std::size_t>(len));
  return from_utf16_lossy(dst);
}

bool is_ascii_without_upper(std::string_view s) {
  for (char ch : s) {
    auto b = static_cast<unsigned char>(ch);
    if (b >= 0x80 || (b >= 'A' && b <= 'Z')) return false;
  }
  return true;
}

}  // namespace

std::string to_lower(std::string_view text) {
  if (is_ascii_without_upper(text)) return std::string(text);
  // Full lower-casing maps ASCII text letter by letter, A to Z alone changing.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  return map_utf16(text, [](UChar* d, int32_t dn, const UChar* s, int32_t sn, UErrorCode* st) {
    return u_strToLower(d, dn, s, sn, "", st);
  });
}

std::string to_upper(std::string_view text) {
  return map_utf16(text, [](UChar* d, int32_t dn, const UChar* s, int32_t sn, UErrorCode* st) {
    return u_strToUpper(d, dn, s, sn, "", st);
  });
}

std::string to_lower_simple(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = decode_utf8(text, pos);
    append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
  }
  return out;
}

char32_t to_lower_simple(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }

}  // namespace qv::platform
