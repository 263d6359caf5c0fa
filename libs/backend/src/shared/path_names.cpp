#include "qv/backend/shared/path_names.hpp"

#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

// The final normal component of the path, or none ("..", a root, nothing).
std::optional<std::string> final_component(const std::filesystem::path& path) {
  std::optional<std::string> last;
  for (const auto& part : path) {
    const auto& native = part.native();
    if (native.empty() || native == ".") continue;  // a trailing separator, or "."
    if (part == path.root_name() && path.has_root_name()) continue;
    if (native == "/") {
      last.reset();
      continue;
    }
    last = native;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

}  // namespace

std::string file_name_lossy(const std::filesystem::path& path) {
  auto name = final_component(path);
  return name ? platform::utf8_lossy(*name) : std::string();
}

std::string file_stem_lossy(const std::filesystem::path& path) {
  auto name = final_component(path);
  if (!name) return "mod";
  std::string text = platform::utf8_lossy(*name);
  const auto dot = text.rfind('.');
  if (dot != std::string::npos && dot != 0) text.resize(dot);
  return text;
}

std::optional<char> drive_letter_of(std::string_view text) {
  if (text.size() < 2 || text[1] != ':') return std::nullopt;
  const char c = text[0];
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return c;
  return std::nullopt;
}

}  // namespace qv::backend
