#include "qv/backend/studio/game_build_list.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/platform/unicode.hpp"

namespace qv::backend {

AppError build_text_error() {
  return AppError{ErrorCode::Validation,
                  "Enter game builds like 1.0.120.0, a list (1.0.120.0, 1.0.121.0) or a range (>=1.0.120.0).",
                  std::nullopt};
}

namespace {

constexpr std::size_t kMaxTextChars = 200;
constexpr std::size_t kMaxRangeChars = 64;
constexpr std::size_t kMaxEntries = 50;
constexpr std::string_view kAllowedMarks = " .,<>=^~*|-xX";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 1 to 4 groups of 1 to 6 ASCII digits separated by ".".
bool is_plain_build(std::string_view token) {
  std::size_t groups = 0;
  while (true) {
    const auto dot = token.find('.');
    const auto group = token.substr(0, dot);
    if (group.empty() || group.size() > 6 || !std::ranges::all_of(group, is_digit)) return false;
    if (++groups > 4) return false;
    if (dot == std::string_view::npos) return true;
    token.remove_prefix(dot + 1);
  }
}

// The piece split at runs of Unicode white space.
std::vector<std::string_view> tokens_of(std::string_view piece) {
  std::vector<std::string_view> tokens;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < piece.size()) {
    const std::size_t at = pos;
    const char32_t c = platform::decode_utf8(piece, pos);
    if (platform::is_white_space(c)) {
      if (start != std::string_view::npos) tokens.push_back(piece.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) tokens.push_back(piece.substr(start));
  return tokens;
}

void add_unique(std::vector<std::string>& list, std::string text) {
  if (std::ranges::find(list, text) == list.end()) list.push_back(std::move(text));
}

}  // namespace

std::expected<std::optional<std::string>, AppError> validate_build_range(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = platform::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  if (platform::count_scalars(trimmed) > kMaxTextChars) return std::unexpected(build_text_error());
  bool digit = false;
  for (const char c : trimmed) {
    if (is_digit(c)) {
      digit = true;
    } else if (kAllowedMarks.find(c) == std::string_view::npos) {
      return std::unexpected(build_text_error());  // also every byte of a non-ASCII character
    }
  }
  if (!digit) return std::unexpected(build_text_error());
  return std::string(trimmed);
}

std::expected<GameBuildList, AppError> parse_game_builds(std::string_view text) {
  auto checked = validate_build_range(std::string(text));
  if (!checked) return std::unexpected(std::move(checked.error()));
  GameBuildList list;
  if (!*checked) return list;
  std::string_view rest = **checked;
  while (true) {
    const auto comma = rest.find(',');
    const std::string_view piece = platform::trim(rest.substr(0, comma));
    if (!piece.empty()) {
      const auto tokens = tokens_of(piece);
      if (std::ranges::all_of(tokens, is_plain_build)) {
        for (const auto token : tokens) add_unique(list.exact, std::string(token));
      } else {
        if (platform::count_scalars(piece) > kMaxRangeChars) {
          return std::unexpected(AppError{ErrorCode::Validation,
                                          fmt::format("\"{}\" is too long for a build range.", piece), std::nullopt});
        }
        std::string joined;
        for (const auto token : tokens) {
          if (!joined.empty()) joined += ' ';
          joined += token;
        }
        add_unique(list.ranges, std::move(joined));
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (list.exact.size() + list.ranges.size() > kMaxEntries) {
    return std::unexpected(AppError{ErrorCode::Validation, "Name at most 50 game builds or ranges at once.", std::nullopt});
  }
  return list;
}

}  // namespace qv::backend
