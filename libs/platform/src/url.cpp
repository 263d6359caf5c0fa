#include "qv/platform/http/url.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "qv/platform/unicode.hpp"

namespace qv::platform {

namespace {

struct Special {
  std::string_view scheme;
  std::uint16_t port;
};
constexpr std::array<Special, 5> kSpecial{{{"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}}};

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_hex(char c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
int hex_value(char c) {
  if (ascii_digit(c)) return c - '0';
  return ascii_lower(c) - 'a' + 10;
}

// The percent-encode sets of the standard, each a superset of the one before.
enum class EncodeSet { c0, fragment, query, special_query, path, userinfo };

bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0:
      return false;
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::special_query:
      return in_set(c, EncodeSet::query) || c == '\'';
    case EncodeSet::path:
      return in_set(c, EncodeSet::query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::userinfo:
      return in_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= ']') || c == '|';
  }
  return false;
}

void encode_into(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
}

std::string encode(std::string_view text, EncodeSet set) {
  std::string out;
  encode_into(out, text, set);
  return out;
}

bool forbidden_host_char(char c) {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool forbidden_domain_char(char c) {
  auto u = static_cast<unsigned char>(c);
  return forbidden_host_char(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

// --- IPv4 -------------------------------------------------------------------------------------

std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (radix == 16 && ascii_hex(c)) {
      digit = hex_value(c);
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else if (radix == 10 && ascii_digit(c)) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFFFull) value = 0xFFFFFFFFFFull;  // stays above every limit
  }
  return value;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

bool ends_in_number(std::string_view domain) {
  auto parts = split(domain, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  auto last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), ascii_digit)) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    auto rest = last.substr(2);
    return std::all_of(rest.begin(), rest.end(), ascii_hex);
  }
  return false;
}

std::expected<std::string, UrlError> parse_ipv4(std::string_view domain) {
  auto parts = split(domain, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected(UrlError::invalid_ipv4);
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::unexpected(UrlError::invalid_ipv4);
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::unexpected(UrlError::invalid_ipv4);
  }
  std::uint64_t limit = 1;
  for (std::size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
  if (numbers.back() >= limit) return std::unexpected(UrlError::invalid_ipv4);
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// --- IPv6 -------------------------------------------------------------------------------------

std::expected<std::array<std::uint16_t, 8>, UrlError> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
  auto fail = std::unexpected(UrlError::invalid_ipv6);
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail;
    p += 2;
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return fail;
    if (at(p) == ':') {
      if (compress) return fail;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0, length = 0;
    while (length < 4 && p < in.size() && ascii_hex(in[p])) {
      value = value * 16 + static_cast<unsigned>(hex_value(in[p]));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail;
      p -= length;
      if (piece > 6) return fail;
      int seen = 0;
      while (p < in.size()) {
        int ipv4_piece = -1;
        if (seen > 0) {
          if (in[p] == '.' && seen < 4) {
            ++p;
          } else {
            return fail;
          }
        }
        if (!ascii_digit(at(p))) return fail;
        while (ascii_digit(at(p))) {
          int n = in[p] - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = n;
          } else if (ipv4_piece == 0) {
            return fail;
          } else {
            ipv4_piece = ipv4_piece * 10 + n;
          }
          if (ipv4_piece > 255) return fail;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return fail;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (p >= in.size()) return fail;
    } else if (p < in.size()) {
      return fail;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is written as "::".
  std::size_t best = 8, best_len = 1;
  for (std::size_t i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", a[i]);
    out += buf;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// --- Hosts ------------------------------------------------------------------------------------

std::expected<std::string, UrlError> domain_to_ascii(const std::string& domain) {
  bool plain = true;
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) plain = false;
  }
  std::string lower;
  for (char c : domain) lower += ascii_lower(c);
  if (plain) {
    bool punycode = lower.starts_with("xn--") || lower.find(".xn--") != std::string::npos;
    if (!punycode) return lower;
  }
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  if (U_FAILURE(status)) return std::unexpected(UrlError::invalid_idna);
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  auto length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &status);
  uidna_close(idna);
  // Hyphen placement and label lengths are not checked by URLs.
  constexpr auto kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                            UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (U_FAILURE(status) || (info.errors & ~static_cast<uint32_t>(kIgnored)) != 0) {
    return std::unexpected(UrlError::invalid_idna);
  }
  out.resize(static_cast<std::size_t>(length));
  if (out.empty()) return std::unexpected(UrlError::invalid_idna);
  return out;
}

std::expected<std::string, UrlError> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return std::unexpected(UrlError::invalid_ipv6);
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    return serialize_ipv6(*address);
  }
  if (!special) {
    for (char c : input) {
      if (forbidden_host_char(c)) return std::unexpected(UrlError::invalid_domain_character);
    }
    return encode(input, EncodeSet::c0);
  }
  auto domain = utf8_lossy(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  for (char c : *ascii) {
    if (forbidden_domain_char(c)) return std::unexpected(UrlError::invalid_domain_character);
  }
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool double_dot(std::string_view s) {
  if (s.size() < 2 || s.size() > 6) return false;
  std::string lower;
  for (char c : s) lower += ascii_lower(c);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

}  // namespace

std::string_view describe_url_error(UrlError error) {
  switch (error) {
    case UrlError::relative_without_base:
      return "relative URL without a base";
    case UrlError::unsupported_scheme:
      return "unsupported URL scheme";
    case UrlError::empty_host:
      return "empty host";
    case UrlError::invalid_domain_character:
      return "invalid domain character";
    case UrlError::invalid_idna:
      return "invalid international domain name";
    case UrlError::invalid_ipv4:
      return "invalid IPv4 address";
    case UrlError::invalid_ipv6:
      return "invalid IPv6 address";
    case UrlError::invalid_port:
      return "invalid port number";
  }
  return "invalid URL";
}

std::optional<std::uint16_t> default_port_of(std::string_view scheme) {
  for (const auto& s : kSpecial) {
    if (s.scheme == scheme) return s.port;
  }
  return std::nullopt;
}

bool Url::is_special() const { return default_port_of(scheme_).has_value(); }

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && ascii_hex(text[i + 1]) && ascii_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  auto decode = [](std::string_view s) {
    std::string plus(s);
    for (auto& c : plus) {
      if (c == '+') c = ' ';
    }
    return utf8_lossy(percent_decode(plus));
  };
  for (auto piece : split(query, '&')) {
    if (piece.empty()) continue;
    auto eq = piece.find('=');
    auto name = piece.substr(0, eq);
    auto value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    pairs.emplace_back(decode(name), decode(value));
  }
  return pairs;
}

std::expected<Url, UrlError> Url::parse(std::string_view raw) {
  // Trim C0 controls and spaces, drop tabs and line breaks, read ill-formed UTF-8 as U+FFFD.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string cleaned;
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  std::string text = utf8_lossy(cleaned);
  std::string_view in = text;

  Url url;
  // Scheme.
  if (in.empty() || !ascii_alpha(in.front())) return std::unexpected(UrlError::relative_without_base);
  std::size_t colon = 0;
  while (colon < in.size() && (ascii_alpha(in[colon]) || ascii_digit(in[colon]) || in[colon] == '+' ||
                               in[colon] == '-' || in[colon] == '.')) {
    ++colon;
  }
  if (colon == in.size() || in[colon] != ':') return std::unexpected(UrlError::relative_without_base);
  for (std::size_t i = 0; i < colon; ++i) url.scheme_ += ascii_lower(in[i]);
  if (url.scheme_ == "file") return std::unexpected(UrlError::unsupported_scheme);
  in.remove_prefix(colon + 1);
  const bool special = url.is_special();
  auto is_sep = [special](char c) { return c == '/' || (special && c == '\\'); };

  // Fragment and query come off the end first: neither can hold the other's delimiter before it.
  if (auto hash = in.find('#'); hash != std::string_view::npos) {
    url.fragment_ = encode(in.substr(hash + 1), EncodeSet::fragment);
    in = in.substr(0, hash);
  }
  std::optional<std::string_view> query;
  if (auto q = in.find('?'); q != std::string_view::npos) {
    query = in.substr(q + 1);
    in = in.substr(0, q);
  }

  bool has_authority = false;
  if (special) {
    while (!in.empty() && is_sep(in.front())) in.remove_prefix(1);
    has_authority = true;
  } else if (in.starts_with("//")) {
    in.remove_prefix(2);
    has_authority = true;
  }

  if (has_authority) {
    std::size_t end = 0;
    while (end < in.size() && !is_sep(in[end])) ++end;
    std::string_view authority = in.substr(0, end);
    in.remove_prefix(end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      auto userinfo = authority.substr(0, at);
      authority.remove_prefix(at + 1);
      auto colon2 = userinfo.find(':');
      url.username_ = encode(userinfo.substr(0, colon2), EncodeSet::userinfo);
      if (colon2 != std::string_view::npos) url.password_ = encode(userinfo.substr(colon2 + 1), EncodeSet::userinfo);
      if (authority.empty()) return std::unexpected(UrlError::empty_host);
    }
    // The port starts at the last ':' outside brackets.
    std::string_view host_text = authority;
    std::optional<std::string_view> port_text;
    bool in_brackets = false;
    for (std::size_t i = 0; i < authority.size(); ++i) {
      if (authority[i] == '[') in_brackets = true;
      if (authority[i] == ']') in_brackets = false;
      if (authority[i] == ':' && !in_brackets) {
        host_text = authority.substr(0, i);
        port_text = authority.substr(i + 1);
        break;
      }
    }
    if (host_text.empty()) {
      if (special || port_text || url.has_credentials()) return std::unexpected(UrlError::empty_host);
      url.host_ = std::string{};
    } else {
      auto host = parse_host(host_text, special);
      if (!host) return std::unexpected(host.error());
      url.host_ = std::move(*host);
    }
    if (port_text && !port_text->empty()) {
      std::uint32_t port = 0;
      for (char c : *port_text) {
        if (!ascii_digit(c)) return std::unexpected(UrlError::invalid_port);
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        if (port > 65535) return std::unexpected(UrlError::invalid_port);
      }
      if (default_port_of(url.scheme_) != port) url.port_ = static_cast<std::uint16_t>(port);
    }
  }

  // Path.
  if (!has_authority && !in.starts_with("/")) {
    url.opaque_path_ = encode(in, EncodeSet::c0);
  } else if (special || !in.empty()) {
    if (!in.empty() && is_sep(in.front())) in.remove_prefix(1);
    for (;;) {
      std::size_t end = 0;
      while (end < in.size() && !is_sep(in[end])) ++end;
      auto segment = in.substr(0, end);
      bool last = end == in.size();
      if (double_dot(segment)) {
        if (!url.segments_.empty()) url.segments_.pop_back();
        if (last) url.segments_.emplace_back();
      } else if (single_dot(segment)) {
        if (last) url.segments_.emplace_back();
      } else {
        url.segments_.push_back(encode(segment, EncodeSet::path));
      }
      if (last) break;
      in.remove_prefix(end + 1);
    }
  }

  if (query) url.query_ = encode(*query, special ? EncodeSet::special_query : EncodeSet::query);
  return url;
}

std::string Url::path() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const auto& s : segments_) {
    out += '/';
    out += s;
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (has_credentials()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += '@';
    }
    out += *host_;
    if (port_) out += ":" + std::to_string(*port_);
  } else if (!opaque_path_ && segments_.size() > 1 && segments_.front().empty()) {
    out += "/.";
  }
  out += path();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

std::optional<std::string> Url::origin() const {
  if (!is_special() || !host_) return std::nullopt;
  std::string out = scheme_ + "://" + *host_;
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

bool Url::is_loopback() const {
  if (!host_ || !is_special()) return false;
  const auto& h = *host_;
  if (h == "localhost" || h == "[::1]") return true;
  return h.starts_with("127.") && ends_in_number(h);
}

std::optional<std::string> web_api_address_refusal(std::string_view address) {
  auto parsed = Url::parse(address);
  if (!parsed || parsed->is_secure_or_local()) return std::nullopt;
  return "API URL " + std::string(address) +
         ": the web API is only reached over https (plain http only on this machine)";
}

}  // namespace qv::platform
