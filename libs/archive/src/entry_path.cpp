#include "qv/archive/entry_path.hpp"

#include <array>

#include <fmt/format.h>

#include "qv/core_types/common/text.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::archive {

namespace {

// Windows device names, compared after upper-casing the stem.
constexpr std::array<std::string_view, 32> RESERVED_DEVICE_NAMES = {
    "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM0", "COM1",
    "COM2", "COM3", "COM4", "COM5", "COM6",   "COM7",    "COM8", "COM9",
    "COM\xC2\xB9", "COM\xC2\xB2", "COM\xC2\xB3", "LPT0", "LPT1", "LPT2", "LPT3", "LPT4",
    "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "LPT\xC2\xB9", "LPT\xC2\xB2", "LPT\xC2\xB3",
};

EntryPathError err(EntryPathErrorKind kind) { return EntryPathError{kind, {}, kMaxEntryPathChars}; }

}  // namespace

std::string EntryPathError::message() const {
  switch (kind) {
    case EntryPathErrorKind::Empty: return "path is empty";
    case EntryPathErrorKind::Absolute: return "path is absolute";
    case EntryPathErrorKind::DriveOrStream:
      return "path contains a drive letter or `:` (alternate data stream)";
    case EntryPathErrorKind::Backslash: return "path uses `\\` as separator";
    case EntryPathErrorKind::ParentDir: return "path contains `..`";
    case EntryPathErrorKind::EmptyComponent: return "path contains an empty or `.` component";
    case EntryPathErrorKind::ReservedName:
      return fmt::format("path contains the Windows reserved name `{}`", segment);
    case EntryPathErrorKind::TrailingDotOrSpace: return "path component ends with a dot or a space";
    case EntryPathErrorKind::ForbiddenChar: return "path contains a forbidden character";
    case EntryPathErrorKind::TooLong: return fmt::format("path is longer than {} characters", max);
    case EntryPathErrorKind::Encoding:
      return "path is not valid UTF-8 (and the UTF-8 flag is not set)";
  }
  return {};
}

std::expected<void, EntryPathError> check_path_segment(std::string_view segment) {
  if (segment == "..") return std::unexpected(err(EntryPathErrorKind::ParentDir));
  if (segment.empty() || segment == ".") return std::unexpected(err(EntryPathErrorKind::EmptyComponent));
  for (char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '"' || c == '*' || c == '<' || c == '>' || c == '?' || c == '|' || c == 0x7F) {
      return std::unexpected(err(EntryPathErrorKind::ForbiddenChar));
    }
  }
  if (segment.back() == '.' || segment.back() == ' ') {
    return std::unexpected(err(EntryPathErrorKind::TrailingDotOrSpace));
  }
  std::string_view stem = segment.substr(0, segment.find('.'));
  stem = platform::trim_end(stem);
  // Device names have at most 7 characters, each at most 2 bytes before upper-casing.
  if (!stem.empty() && stem.size() <= 14) {
    const std::string upper = core_types::to_upper_unicode(stem);
    for (auto name : RESERVED_DEVICE_NAMES) {
      if (upper == name) {
        return std::unexpected(
            EntryPathError{EntryPathErrorKind::ReservedName, std::string(segment), kMaxEntryPathChars});
      }
    }
  }
  return {};
}

std::expected<std::string_view, EntryPathError> check_entry_path(std::string_view path) {
  if (path.empty()) return std::unexpected(err(EntryPathErrorKind::Empty));
  if (path.back() == '/') {
    path.remove_suffix(1);
    if (path.empty()) return std::unexpected(err(EntryPathErrorKind::Empty));
  }
  if (path.front() == '/') return std::unexpected(err(EntryPathErrorKind::Absolute));
  if (path.find('\\') != std::string_view::npos) return std::unexpected(err(EntryPathErrorKind::Backslash));
  if (path.find(':') != std::string_view::npos) {
    return std::unexpected(err(EntryPathErrorKind::DriveOrStream));
  }
  std::size_t chars = 0;
  for (char c : path) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  }
  if (chars > kMaxEntryPathChars) return std::unexpected(err(EntryPathErrorKind::TooLong));
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const auto segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                             : slash - start);
    if (auto ok = check_path_segment(segment); !ok) return std::unexpected(ok.error());
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return path;
}

}  // namespace qv::archive
