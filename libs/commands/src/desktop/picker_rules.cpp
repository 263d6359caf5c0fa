#include "qv/commands/desktop/picker_rules.hpp"

#include <algorithm>

#include "qv/platform/unicode.hpp"

namespace qv::commands {

namespace {

std::unexpected<backend::AppError> picker_refusal(std::string message) {
  return std::unexpected(backend::AppError{backend::ErrorCode::Validation, std::move(message), std::nullopt});
}

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool refused_in_name(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == U'"' || c == U'*' || c == U'/' || c == U':' || c == U'<' ||
         c == U'>' || c == U'?' || c == U'\\' || c == U'|';
}

}  // namespace

std::expected<std::vector<std::string>, backend::AppError> normalize_extensions(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) {
    std::string_view text = platform::trim(entry);
    while (!text.empty() && text.front() == '.') text.remove_prefix(1);
    std::string ext(text);
    for (char& c : ext) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const bool fits = !ext.empty() && ext.size() <= kMaxExtensionBytes &&
                      std::ranges::all_of(ext, [](char c) { return ascii_alnum(c); });
    if (!fits) return picker_refusal("Invalid file extension filter.");
    out.push_back(std::move(ext));
  }
  return out;
}

std::optional<DialogFilter> extension_filter(const std::vector<std::string>& extensions) {
  if (extensions.empty()) return std::nullopt;
  DialogFilter filter;
  for (const auto& ext : extensions) {
    if (!filter.label.empty()) filter.label += ", ";
    filter.label += "." + ext;
    std::string pattern = "*.";
    for (char c : ext) {
      if (c >= 'a' && c <= 'z') {
        pattern += '[';
        pattern += c;
        pattern += static_cast<char>(c - 'a' + 'A');
        pattern += ']';
      } else {
        pattern += c;
      }
    }
    filter.patterns.push_back(std::move(pattern));
  }
  return filter;
}

std::expected<std::optional<std::string>, backend::AppError> check_proposed_name(std::string_view name) {
  const std::string_view trimmed = platform::trim(name);
  const std::u32string chars = platform::decode_code_points(trimmed);
  if (chars.size() > kMaxProposedNameChars) return picker_refusal("Invalid file name.");
  if (std::ranges::any_of(chars, refused_in_name)) return picker_refusal("Invalid file name.");
  if (trimmed.empty()) return std::optional<std::string>{};
  return std::optional<std::string>(std::string(trimmed));
}

}  // namespace qv::commands
