#include "qv/backend/shared/user_text.hpp"

#include <fmt/format.h>

#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

AppError validation(std::string message) { return AppError{ErrorCode::Validation, std::move(message), std::nullopt}; }

}  // namespace

std::expected<std::string, AppError> validate_required_text(std::string_view text, std::string_view label,
                                                            std::size_t max_chars) {
  const auto trimmed = platform::trim(text);
  if (trimmed.empty()) return std::unexpected(validation(fmt::format("{} can't be empty.", label)));
  if (platform::count_scalars(trimmed) > max_chars) {
    return std::unexpected(validation(fmt::format("{} can be at most {} characters.", label, max_chars)));
  }
  return std::string(trimmed);
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = platform::decode_utf8(text, pos);
    // An ill-formed byte is never white space; it is kept as found.
    if (c != platform::kReplacementChar && platform::is_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

std::string clip_text(std::string_view text, std::size_t limit) {
  std::string folded = collapse_white_space(text);
  if (platform::count_scalars(folded) <= limit) return folded;
  std::string out;
  std::size_t kept = 0;
  std::size_t pos = 0;
  while (limit > 0 && kept < limit - 1 && pos < folded.size()) {
    const std::size_t start = pos;
    platform::decode_utf8(folded, pos);
    out.append(folded, start, pos - start);
    ++kept;
  }
  out += "\u2026";
  return out;
}

}  // namespace qv::backend
