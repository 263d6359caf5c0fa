#include "qv/archive/entry_path.hpp"

#include <array>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "qv/core/text.hpp"

namespace qv::archive {

namespace {

// Windows device names, compared after upper-casing the stem.
constexpr std::array<std::string_view, 32> kReservedDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM0", "COM1",
    "COM2", "COM3", "COM4", "COM5", "COM6",   "COM7",    "COM8", "COM9",
    "COM\xC2\xB9", "COM\xC2\xB2", "COM\xC2\xB3", "LPT0", "LPT1", "LPT2", "LPT3", "LPT4",
    "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "LPT\xC2\xB9", "LPT\xC2\xB2", "LPT\xC2\xB3",
};

EntryPathError err(EntryPathErrorKind kind) { return EntryPathError{kind, {}, kMaxEntryPathChars}; }

// Length in bytes of the trailing run of Unicode white space in valid-or-not UTF-8 text.
std::string_view trim_trailing_white_space(std::string_view text) {
  while (!text.empty()) {
    // Find the start of the last code point.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data() + start);
    const std::size_t len = text.size() - start;
    UChar32 cp = -1;
    if (len == 1 && p[0] < 0x80) {
      cp = p[0];
    } else if (len == 2 && (p[0] & 0xE0) == 0xC0) {
      cp = ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    } else if (len == 3 && (p[0] & 0xF0) == 0xE0) {
      cp = ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    } else if (len == 4 && (p[0] & 0xF8) == 0xF0) {
      cp = ((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    }
    if (cp < 0 || !u_hasBinaryProperty(cp, UCHAR_WHITE_SPACE)) break;
    text.remove_suffix(len);
  }
  return text;
}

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

std::string_view EntryPathError::variant_name() const {
  static constexpr std::array<std::string_view, 11> kNames = {
      "Empty",          "Absolute",     "DriveOrStream",      "Backslash",
      "ParentDir",      "EmptyComponent", "ReservedName",     "TrailingDotOrSpace",
      "ForbiddenChar",  "TooLong",      "Encoding"};
  return kNames.at(static_cast<std::size_t>(kind));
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
  stem = trim_trailing_white_space(stem);
  // Device names have at most 7 characters, each at most 2 bytes before upper-casing.
  if (!stem.empty() && stem.size() <= 14) {
    const std::string upper = core::to_upper_unicode(stem);
    for (auto name : kReservedDeviceNames) {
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
