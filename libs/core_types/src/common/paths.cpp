#include "qv/core_types/common/paths.hpp"

#include "qv/platform/unicode.hpp"

namespace qv::core_types {

std::string to_forward_slash_path(std::string_view path) {
  std::string text = path_to_string_lossy(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::string path_to_string_lossy(std::string_view path) { return platform::utf8_lossy(path); }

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
