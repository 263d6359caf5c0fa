#include "qv/manifest/install_rules/package_path.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "qv/manifest/text_helpers.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::manifest {
namespace {

bool is_refused_char(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|': return true;
    default: return false;
  }
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_reserved_stem(std::string_view segment) {
  auto stem = segment.substr(0, std::min(segment.find('.'), segment.size()));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  if (stem.empty() || stem.size() > 7) return false;
  std::string up;
  for (char c : stem) up.push_back(ascii_upper(c));
  if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL" || up == "CONIN$" || up == "CONOUT$") return true;
  return up.size() == 4 && (up.starts_with("COM") || up.starts_with("LPT")) && up[3] >= '1' && up[3] <= '9';
}

RelativePathError error(RelativePathError::Kind kind) { return RelativePathError{kind, {}, 0, 0}; }

std::expected<void, RelativePathError> check_segment(std::string_view segment) {
  using Kind = RelativePathError::Kind;
  if (segment == ".") return std::unexpected(error(Kind::DotSegment));
  if (segment == "..") return std::unexpected(error(Kind::ParentSegment));
  if (segment.empty()) return std::unexpected(error(Kind::EmptySegment));
  std::size_t pos = 0;
  while (pos < segment.size()) {
    auto b = static_cast<unsigned char>(segment[pos]);
    if (b >= 0x20 && b < 0x7F) {  // ASCII fast path
      if (is_refused_char(b)) return std::unexpected(RelativePathError{Kind::InvalidChar, {}, b, 0});
      ++pos;
      continue;
    }
    char32_t c = platform::decode_utf8(segment, pos);
    if (is_refused_char(c)) return std::unexpected(RelativePathError{Kind::InvalidChar, {}, c, 0});
  }
  if (segment.back() == '.' || segment.back() == ' ')
    return std::unexpected(RelativePathError{Kind::TrailingDotOrSpace, std::string(segment), 0, 0});
  if (is_reserved_stem(segment)) return std::unexpected(RelativePathError{Kind::ReservedName, std::string(segment), 0, 0});
  return {};
}

}  // namespace

std::string quote_path_char(char32_t c) {
  if (is_escaped_in_message(c)) return "'" + escape_char_for_message(c) + "'";
  return "'" + platform::encode_utf8(c) + "'";
}

std::string RelativePathError::to_string() const {
  switch (kind) {
    case Kind::Empty: return "path is empty";
    case Kind::Absolute: return "path must be relative (no leading slash)";
    case Kind::Backslash: return "path must use `/` separators, not `\\`";
    case Kind::ParentSegment: return "path must not contain `..` segments";
    case Kind::DotSegment: return "path must not contain `.` segments";
    case Kind::EmptySegment: return "path must not contain empty segments";
    case Kind::Colon: return "path must not contain `:` (drive letters and alternate data streams are forbidden)";
    case Kind::ReservedName: return fmt::format("`{}` is a reserved name on Windows", segment);
    case Kind::TrailingDotOrSpace: return fmt::format("segment `{}` must not end with a dot or a space", segment);
    case Kind::InvalidChar: return fmt::format("character {} is not allowed in file names", quote_path_char(character));
    case Kind::TooLong: return fmt::format("path is {} characters long, the limit is {}", length, MAX_PATH_CHARS);
  }
  return "invalid path";
}

std::expected<void, RelativePathError> check_relative_path(std::string_view path) {
  using Kind = RelativePathError::Kind;
  if (path.empty()) return std::unexpected(error(Kind::Empty));
  if (path[0] == '/' || path[0] == '\\') return std::unexpected(error(Kind::Absolute));
  if (path.find('\\') != std::string_view::npos) return std::unexpected(error(Kind::Backslash));
  if (path.find(':') != std::string_view::npos) return std::unexpected(error(Kind::Colon));
  if (path.size() > MAX_PATH_CHARS) {
    auto count = platform::count_scalars(path);
    if (count > MAX_PATH_CHARS) return std::unexpected(RelativePathError{Kind::TooLong, {}, 0, count});
  }
  std::size_t start = 0;
  for (;;) {
    auto slash = path.find('/', start);
    auto segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (auto ok = check_segment(segment); !ok) return ok;
    if (slash == std::string_view::npos) return {};
    start = slash + 1;
  }
}

std::expected<std::string, RelativePathError> validated_relative_path(std::string_view path) {
  if (auto ok = check_relative_path(path); !ok) return std::unexpected(ok.error());
  return std::string(path);
}

std::expected<std::string, RelativePathError> join_target_path(std::string_view base, std::string_view relative) {
  auto joined = fmt::format("{}/{}", base, relative);
  if (joined.size() > MAX_PATH_CHARS) {
    auto count = platform::count_scalars(joined);
    if (count > MAX_PATH_CHARS) return std::unexpected(RelativePathError{RelativePathError::Kind::TooLong, {}, 0, count});
  }
  return joined;
}

std::expected<std::string, RelativePathError> check_and_join_target_path(std::string_view base, std::string_view relative) {
  if (auto ok = check_relative_path(relative); !ok) return std::unexpected(ok.error());
  return join_target_path(base, relative);
}

bool is_code_file(std::string_view path) {
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  auto ext = platform::to_lower(name.substr(dot + 1));
  return std::find(CODE_FILE_EXTENSIONS.begin(), CODE_FILE_EXTENSIONS.end(), ext) != CODE_FILE_EXTENSIONS.end();
}

}  // namespace qv::manifest
