#include "qv/net/downloads/download_paths.hpp"

#include <array>

#include "qv/platform/unicode.hpp"

namespace qv::net {
namespace {

bool reserved_stem(std::string_view name) {
  const std::string_view stem = name.substr(0, name.find('.'));
  std::string upper(stem);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  static constexpr std::array<std::string_view, 4> kDevices{"CON", "PRN", "AUX", "NUL"};
  for (auto d : kDevices) {
    if (upper == d) return true;
  }
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
         upper[3] <= '9';
}

}  // namespace

std::string safe_file_name(std::string_view suggested, std::string_view fallback) {
  if (auto cut = suggested.find_last_of("/\\"); cut != std::string_view::npos) suggested.remove_prefix(cut + 1);
  std::string cleaned;
  cleaned.reserve(suggested.size());
  for (char32_t c : platform::decode_code_points(suggested)) {
    const bool replaced = c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == U'"' || c == U'*' || c == U':' ||
                          c == U'<' || c == U'>' || c == U'?' || c == U'|';
    platform::append_utf8(cleaned, replaced ? U'_' : c);
  }
  std::string_view name = platform::trim(cleaned);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  if (name.empty() || name == "." || name == ".." || reserved_stem(name)) return std::string(fallback);
  return std::string(name);
}

std::filesystem::path partial_path(const std::filesystem::path& path) {
  auto out = path;
  out += ".part";
  return out;
}

}  // namespace qv::net
