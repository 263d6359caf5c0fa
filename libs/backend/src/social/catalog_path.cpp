#include "qv/backend/social/catalog_path.hpp"

#include <optional>

#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

bool catalog_text_has_blank_or_control(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t length = 0;
    const std::optional<char32_t> c = platform::decode_utf8_strict(text, pos, &length);
    if (!c) return true;
    if (platform::is_white_space(*c) || platform::is_control(*c)) return true;
    pos += length;
  }
  return false;
}

}  // namespace

bool is_allowed_catalog_path(std::string_view text) {
  if (text.size() < kCatalogPathMinBytes || text.size() > kCatalogPathMaxBytes) return false;
  if (!text.starts_with("/v1/")) return false;
  if (text.find("//") != std::string_view::npos) return false;
  if (text.find_first_of("\\#") != std::string_view::npos) return false;
  if (text.find("..") != std::string_view::npos) return false;
  if (catalog_text_has_blank_or_control(text)) return false;

  const std::string_view path = text.substr(0, text.find('?'));
  std::string lowered(path);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view encoded : {"%2e", "%2f", "%5c"}) {
    if (lowered.find(encoded) != std::string::npos) return false;
  }
  for (std::string_view prefix : kCatalogPrefixes) {
    if (path == prefix) return true;
    if (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/') return true;
  }
  return false;
}

}  // namespace qv::backend
