#include "qv/core_types/common/paths.hpp"

#include "qv/platform/unicode.hpp"

namespace qv::core_types {

std::string to_forward_slash_path(std::string_view path) {
  std::string text = path_to_string_lossy(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  while (!text.empty() && text.back() == '/') text.pop_back();
  // Not lower-cased: Linux tells file names apart by letter case.
  return text;
}

std::string path_to_string_lossy(std::string_view path) { return platform::utf8_lossy(path); }

std::filesystem::path rebuild_windows_path(std::string_view text) {
  std::filesystem::path out;
  bool first = true;
  std::size_t pos = 0;
  if (!text.empty() && (text.front() == '/' || text.front() == '\\')) out = "/";
  while (pos <= text.size()) {
    const auto sep = text.find_first_of("/\\", pos);
    const auto piece = text.substr(pos, sep == std::string_view::npos ? std::string_view::npos : sep - pos);
    if (!piece.empty() && (piece != "." || (first && out.empty()))) out /= std::string(piece);
    if (!piece.empty()) first = false;
    if (sep == std::string_view::npos) break;
    pos = sep + 1;
  }
  return out;
}

bool paths_equal_normalized(std::string_view a, std::string_view b) {
  return to_forward_slash_path(a) == to_forward_slash_path(b);
}

bool paths_nested(std::string_view a, std::string_view b) {
  const std::string x = to_forward_slash_path(a);
  const std::string y = to_forward_slash_path(b);
  const auto inside = [](const std::string& outer, const std::string& inner) {
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
  };
  return x == y || inside(x, y) || inside(y, x);
}

}  // namespace qv::core_types
