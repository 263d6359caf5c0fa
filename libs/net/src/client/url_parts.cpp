#include "url_parts.hpp"

namespace qv::net::detail {
namespace {

std::expected<platform::Url, std::string> parse(std::string_view text) {
  auto url = platform::Url::parse(text);
  if (!url) return std::unexpected(std::string(platform::describe_url_error(url.error())));
  return std::move(*url);
}

// Whether the text begins with a scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
bool has_scheme(std::string_view text) {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !alpha(text[0])) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return true;
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

std::expected<platform::Url, std::string> resolve_url(const platform::Url& base, std::string_view reference) {
  if (reference.starts_with("//")) return parse(base.scheme() + ":" + std::string(reference));
  if (reference.starts_with("/")) return parse(base.origin().value_or("") + std::string(reference));
  if (has_scheme(reference)) return parse(reference);
  const std::string href = base.origin().value_or("") + base.path();
  return parse(href.substr(0, href.rfind('/') + 1) + std::string(reference));
}

bool same_origin(std::string_view a, const platform::Url& b) {
  auto url = platform::Url::parse(a);
  return url && url->origin() && url->origin() == b.origin();
}

std::string encode_query_text(std::string_view text, std::string_view space) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                      c == '-' || c == '.' || c == '_';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out += space;
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace qv::net::detail
