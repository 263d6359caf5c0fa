#pragma once
// Whether the name of an entry inside a package is safe to become a relative path under a
// Windows folder (and so under a Linux one).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qv::archive {

enum class EntryPathErrorKind : std::uint8_t {
  Empty,
  Absolute,
  DriveOrStream,
  Backslash,
  ParentDir,
  EmptyComponent,
  ReservedName,
  TrailingDotOrSpace,
  ForbiddenChar,
  TooLong,
  Encoding,
};

inline constexpr std::size_t kMaxEntryPathChars = 240;

struct EntryPathError {
  EntryPathErrorKind kind = EntryPathErrorKind::Empty;
  std::string segment;  // ReservedName: the whole offending segment as written
  std::size_t max = kMaxEntryPathChars;  // TooLong

  std::string message() const;
  bool operator==(const EntryPathError&) const = default;
};

// The path without one trailing "/" (a view into `path`), or the first rule it breaks.
std::expected<std::string_view, EntryPathError> check_entry_path(std::string_view path);

// One "/"-free segment.
std::expected<void, EntryPathError> check_path_segment(std::string_view segment);

}  // namespace qv::archive
