#include "cursor.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "qv/platform/unicode.hpp"

namespace qv::json::detail {

Error Cursor::error_at(std::string_view message, std::size_t index) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < index; ++k) {
    if (s_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  return Error{std::string(message), line, index - line_start};
}

std::expected<void, Error> Cursor::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (i_ >= n_) return std::unexpected(error(msg::eof_value));
    char c = s_[i_++];
    if (c != expected) return std::unexpected(error(msg::expected_ident));
  }
  return {};
}

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// For a number text that does not fit a double: true when it is too large, false when it is too
// small (and reads as zero).
bool too_large(std::string_view text) {
  std::size_t k = 0;
  if (k < text.size() && text[k] == '-') ++k;
  std::int64_t magnitude = 0;
  bool found = false;
  std::int64_t int_digits = 0;
  std::size_t j = k;
  for (; j < text.size() && is_digit(text[j]); ++j) {
    ++int_digits;
    if (!found && text[j] != '0') {
      found = true;
      magnitude = -static_cast<std::int64_t>(j - k);  // int_digits is added below
    }
  }
  if (found) magnitude += int_digits;
  if (j < text.size() && text[j] == '.') {
    ++j;
    std::int64_t pos = 0;
    for (; j < text.size() && is_digit(text[j]); ++j) {
      if (!found && text[j] != '0') {
        found = true;
        magnitude = -pos;
      }
      ++pos;
    }
  }
  std::int64_t exp = 0;
  if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
    ++j;
    bool neg = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) neg = text[j++] == '-';
    for (; j < text.size() && is_digit(text[j]); ++j) {
      if (exp < 1'000'000'000) exp = exp * 10 + (text[j] - '0');
    }
    if (neg) exp = -exp;
  }
  return found && magnitude + exp > 0;
}

}  // namespace

std::expected<JsonValue, Error> Cursor::parse_number() {
  const std::size_t start = i_;
  bool negative = false;
  if (peek() == '-') {
    negative = true;
    eat();
  }
  if (i_ >= n_) return std::unexpected(error(msg::eof_value));
  int c = static_cast<unsigned char>(s_[i_++]);
  std::uint64_t significand = 0;
  bool overflow = false;
  if (c == '0') {
    if (is_digit(peek())) return std::unexpected(peek_error(msg::invalid_number));
  } else if (c >= '1' && c <= '9') {
    significand = static_cast<std::uint64_t>(c - '0');
    while (is_digit(peek())) {
      auto digit = static_cast<std::uint64_t>(peek() - '0');
      if (!overflow && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
      if (!overflow) significand = significand * 10 + digit;
      eat();
    }
  } else {
    return std::unexpected(error(msg::invalid_number));
  }
  bool is_float = overflow;
  bool nonzero = significand != 0 || overflow;
  if (peek() == '.') {
    eat();
    is_float = true;
    if (!is_digit(peek())) {
      return std::unexpected(peek_error(peek() == eof ? msg::eof_value : msg::invalid_number));
    }
    while (is_digit(peek())) {
      if (peek() != '0') nonzero = true;
      eat();
    }
  }
  if (peek() == 'e' || peek() == 'E') {
    eat();
    is_float = true;
    bool positive_exponent = true;
    if (peek() == '+' || peek() == '-') {
      positive_exponent = peek() == '+';
      eat();
    }
    if (i_ >= n_) return std::unexpected(error(msg::eof_value));
    if (!is_digit(s_[i_])) return std::unexpected(error_at(msg::invalid_number, i_ + 1));
    // The exponent is read as a 32-bit count; a value whose exponent passes it is refused at the
    // digit where it does, unless it reads as zero (a zero mantissa or a negative exponent).
    constexpr std::int32_t exponent_max = std::numeric_limits<std::int32_t>::max();
    std::int32_t exponent = s_[i_++] - '0';
    bool exponent_overflow = false;
    while (is_digit(peek())) {
      const std::int32_t digit = peek() - '0';
      eat();
      if (exponent_overflow) continue;
      if (exponent > (exponent_max - digit) / 10) {
        if (nonzero && positive_exponent) return std::unexpected(error(msg::number_out_of_range));
        exponent_overflow = true;
        continue;
      }
      exponent = exponent * 10 + digit;
    }
  }
  if (!is_float) {
    if (!negative) return JsonValue(significand);
    if (significand == 0) return JsonValue(-0.0);
    if (significand <= (std::uint64_t{1} << 63)) {
      return JsonValue(static_cast<std::int64_t>(0 - significand));
    }
  }
  std::string_view text(s_ + start, i_ - start);
  double d = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (ec == std::errc::result_out_of_range || std::isinf(d)) {
    if (too_large(text)) return std::unexpected(error(msg::number_out_of_range));
    d = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != text.data() + text.size()) {
    return std::unexpected(error(msg::invalid_number));
  }
  return JsonValue(d);
}

std::expected<std::uint16_t, Error> Cursor::hex_escape() {
  if (i_ + 4 > n_) {
    i_ = n_;
    return std::unexpected(error(msg::eof_string));
  }
  std::uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    char c = s_[i_++];
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      // Fewer than four hexadecimal digits.
      return std::unexpected(error(msg::end_of_hex_escape));
    }
    n = static_cast<std::uint16_t>((n << 4) | v);
  }
  return n;
}

std::expected<void, Error> Cursor::parse_escape(std::string& scratch) {
  if (i_ >= n_) return std::unexpected(error(msg::eof_string));
  char c = s_[i_++];
  switch (c) {
    case '"': scratch.push_back('"'); return {};
    case '\\': scratch.push_back('\\'); return {};
    case '/': scratch.push_back('/'); return {};
    case 'b': scratch.push_back('\b'); return {};
    case 'f': scratch.push_back('\f'); return {};
    case 'n': scratch.push_back('\n'); return {};
    case 'r': scratch.push_back('\r'); return {};
    case 't': scratch.push_back('\t'); return {};
    case 'u': break;
    default: return std::unexpected(error(msg::invalid_escape));
  }
  auto n = hex_escape();
  if (!n) return std::unexpected(n.error());
  // A trailing surrogate alone is no character.
  if (*n >= 0xDC00 && *n <= 0xDFFF) return std::unexpected(error(msg::invalid_code_point));
  if (*n < 0xD800 || *n > 0xDBFF) {
    platform::append_utf8(scratch, *n);
    return {};
  }
  // A leading surrogate must be followed by an escaped trailing one.
  if (i_ >= n_) return std::unexpected(error(msg::eof_string));
  if (s_[i_] != '\\') {
    ++i_;
    return std::unexpected(error(msg::lone_surrogate));
  }
  ++i_;
  if (i_ >= n_) return std::unexpected(error(msg::eof_string));
  if (s_[i_] != 'u') {
    ++i_;
    return std::unexpected(error(msg::lone_surrogate));
  }
  ++i_;
  auto n2 = hex_escape();
  if (!n2) return std::unexpected(n2.error());
  if (*n2 < 0xDC00 || *n2 > 0xDFFF) return std::unexpected(error(msg::lone_surrogate));
  std::uint32_t cp = ((static_cast<std::uint32_t>(*n - 0xD800) << 10) | (*n2 - 0xDC00u)) + 0x10000u;
  platform::append_utf8(scratch, cp);
  return {};
}

std::expected<std::string_view, Error> Cursor::parse_string(std::string& scratch) {
  scratch.clear();
  bool copied = false;
  std::size_t start = i_;
  while (true) {
    while (i_ < n_) {
      auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++i_;
    }
    if (i_ >= n_) return std::unexpected(error(msg::eof_string));
    char c = s_[i_];
    if (c == '"') {
      std::string_view result;
      if (copied) {
        scratch.append(s_ + start, i_ - start);
        result = scratch;
      } else {
        result = std::string_view(s_ + start, i_ - start);
      }
      ++i_;
      if (!valid_utf8(result)) return std::unexpected(error(msg::invalid_code_point));
      return result;
    }
    if (c == '\\') {
      scratch.append(s_ + start, i_ - start);
      copied = true;
      ++i_;
      if (auto r = parse_escape(scratch); !r) return std::unexpected(r.error());
      start = i_;
      continue;
    }
    ++i_;
    return std::unexpected(error(msg::control_character));
  }
}

bool valid_utf8(std::string_view s) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // Fast path over ASCII, eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (w & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p >= end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t len;
    std::uint32_t min;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += len;
  }
  return true;
}

}  // namespace qv::json::detail
