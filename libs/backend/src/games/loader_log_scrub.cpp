#include "qv/backend/games/loader_log_scrub.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "qv/platform/system/known_folders.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

std::string with_slashes(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

// The texts a log may print for `folder`: as given (both slash forms) and, on this system, the
// Windows forms a program under Wine sees.
std::vector<std::string> folder_forms(const std::filesystem::path& folder) {
  const std::string text = platform::utf8_lossy(folder.native());
  if (text.size() < 4) return {};
  // The Windows forms first: they hold the plain ones after their drive letter.
  std::vector<std::string> forms;
  if (folder.is_absolute()) {
    if (auto prefix = platform::find_wine_prefix(folder)) {
      auto inside = folder.lexically_relative(*prefix / "drive_c");
      forms.push_back("C:\\" + with_slashes(platform::utf8_lossy(inside.native()), '/', '\\'));
    }
    forms.push_back("Z:" + with_slashes(text, '/', '\\'));
  }
  forms.push_back(with_slashes(text, '\\', '/'));
  forms.push_back(with_slashes(text, '/', '\\'));
  return forms;
}

// Every match of `needle` in `haystack`, letter case ignored (simple case mapping per character),
// replaced by `placeholder`.
std::string replace_ignoring_case(std::string_view haystack, std::string_view needle, std::string_view placeholder) {
  const std::u32string hay = platform::decode_code_points(haystack);
  const std::u32string pat = platform::decode_code_points(needle);
  if (pat.empty() || pat.size() > hay.size()) return std::string(haystack);
  std::u32string hay_lower = hay;
  std::u32string pat_lower = pat;
  for (auto& c : hay_lower) c = platform::to_lower_simple(c);
  for (auto& c : pat_lower) c = platform::to_lower_simple(c);
  std::u32string out;
  const std::u32string repl = platform::decode_code_points(placeholder);
  std::size_t i = 0;
  while (i < hay.size()) {
    if (i + pat.size() <= hay.size() && std::equal(pat_lower.begin(), pat_lower.end(), hay_lower.begin() + static_cast<std::ptrdiff_t>(i))) {
      out += repl;
      i += pat.size();
    } else {
      out.push_back(hay[i]);
      ++i;
    }
  }
  return platform::from_utf32(out);
}

std::string last_bytes_on_boundary(std::string text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t start = text.size() - max;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

}  // namespace

std::optional<Log> compile_log_patterns(std::string source, std::string text, const std::filesystem::path& game_folder,
                                        const std::optional<std::filesystem::path>& loader_folder,
                                        const RedactText& redact) {
  std::vector<std::pair<std::string_view, std::vector<std::string>>> placeholders;
  if (loader_folder) placeholders.emplace_back("<loader>", folder_forms(*loader_folder));
  placeholders.emplace_back("<game>", folder_forms(game_folder));
  for (const auto& [placeholder, forms] : placeholders) {
    for (const auto& form : forms) text = replace_ignoring_case(text, form, placeholder);
  }
  if (redact) text = redact(text);
  text = last_bytes_on_boundary(std::move(text), kLoaderLogExcerptBytes);
  if (text.empty()) return std::nullopt;
  return Log{std::move(source), std::move(text)};
}

}  // namespace qv::backend
