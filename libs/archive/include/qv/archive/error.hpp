#pragma once
// The package archive's errors with their fixed texts. They never leave the archive interface,
// which turns them into core errors.

#include <cstdint>
#include <expected>
#include <string>
#include <system_error>
#include <variant>

#include <fmt/core.h>

#include "qv/archive/entry_path.hpp"

namespace qv::archive {

namespace archive_error {
struct Io {
  std::string path;
  std::error_code error;
  bool operator==(const Io&) const = default;
};
struct InvalidZip {
  std::string message;
  bool operator==(const InvalidZip&) const = default;
};
struct UnsafePath {
  std::string name;
  EntryPathError error;
  bool operator==(const UnsafePath&) const = default;
};
struct Encrypted {
  std::string name;
  bool operator==(const Encrypted&) const = default;
};
struct SymlinkOrSpecial {
  std::string name;
  bool operator==(const SymlinkOrSpecial&) const = default;
};
struct UnsupportedCompression {
  std::string name;
  std::string method;  // "Unsupported(12)"
  bool operator==(const UnsupportedCompression&) const = default;
};
struct Collision {
  std::string first;
  std::string second;
  bool operator==(const Collision&) const = default;
};
struct TooManyEntries {
  std::uint64_t count = 0;
  std::uint64_t limit = 0;
  bool operator==(const TooManyEntries&) const = default;
};
struct ArchiveTooLarge {
  std::uint64_t size = 0;
  std::uint64_t limit = 0;
  bool operator==(const ArchiveTooLarge&) const = default;
};
struct ExpandedTooLarge {
  std::uint64_t limit = 0;
  bool operator==(const ExpandedTooLarge&) const = default;
};
struct RatioTooHigh {
  std::string name;
  std::uint64_t ratio = 0;
  std::uint64_t limit = 0;
  bool operator==(const RatioTooHigh&) const = default;
};
struct SizeMismatch {
  std::string name;
  bool operator==(const SizeMismatch&) const = default;
};
struct OverlappingEntries {
  bool operator==(const OverlappingEntries&) const = default;
};
struct ManifestMissing {
  bool operator==(const ManifestMissing&) const = default;
};
struct ManifestTooLarge {
  std::uint64_t limit = 0;
  bool operator==(const ManifestTooLarge&) const = default;
};
struct ManifestNotUtf8 {
  bool operator==(const ManifestNotUtf8&) const = default;
};
struct HashMismatch {
  std::string what;  // "size", "sha256" or "blake3"
  std::string expected;
  std::string actual;
  bool operator==(const HashMismatch&) const = default;
};
struct DestinationExists {
  std::string path;
  bool operator==(const DestinationExists&) const = default;
};
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};
struct InvalidInput {
  std::string message;
  bool operator==(const InvalidInput&) const = default;
};
}  // namespace archive_error

class ArchiveError {
 public:
  using Kind = std::variant<archive_error::Io, archive_error::InvalidZip, archive_error::UnsafePath,
                            archive_error::Encrypted, archive_error::SymlinkOrSpecial,
                            archive_error::UnsupportedCompression, archive_error::Collision,
                            archive_error::TooManyEntries, archive_error::ArchiveTooLarge,
                            archive_error::ExpandedTooLarge, archive_error::RatioTooHigh,
                            archive_error::SizeMismatch, archive_error::OverlappingEntries,
                            archive_error::ManifestMissing, archive_error::ManifestTooLarge,
                            archive_error::ManifestNotUtf8, archive_error::HashMismatch,
                            archive_error::DestinationExists, archive_error::Cancelled,
                            archive_error::InvalidInput>;

  // One constructor for each kind, and the copies, moves and comparison, are defined once in
  // the library: inline, each file that passes an error on would instantiate the variant's own
  // for all twenty kinds.
  ArchiveError(archive_error::Io kind);  // NOLINT: implicit from each kind
  ArchiveError(archive_error::InvalidZip kind);  // NOLINT: implicit from each kind
  ArchiveError(archive_error::UnsafePath kind);  // NOLINT: implicit from each kind
  ArchiveError(archive_error::Encrypted kind);  // NOLINT: implicit from each kind
  ArchiveError(archive_error::SymlinkOrSpecial kind);  // NOLINT: implicit from each kind
  ArchiveError(archive_error::UnsupportedCompression kind);  // NOLINT: implicit from each kind
  ArchiveError(archive_error::Collision kind);  // NOLINT: implicit from each kind
  ArchiveError(archive_error::TooManyEntries kind);  // NOLINT: implicit from each kind
  ArchiveError(archive_error::ArchiveTooLarge kind);  // NOLINT: implicit from each kind
  ArchiveError(archive_error::ExpandedTooLarge kind);  // NOLINT: implicit from each kind
  ArchiveError(archive_error::RatioTooHigh kind);  // NOLINT: implicit from each kind
  ArchiveError(archive_error::SizeMismatch kind);  // NOLINT: implicit from each kind
  ArchiveError(archive_error::OverlappingEntries kind);  // NOLINT: implicit from each kind
  ArchiveError(archive_error::ManifestMissing kind);  // NOLINT: implicit from each kind
  ArchiveError(archive_error::ManifestTooLarge kind);  // NOLINT: implicit from each kind
  ArchiveError(archive_error::ManifestNotUtf8 kind);  // NOLINT: implicit from each kind
  ArchiveError(archive_error::HashMismatch kind);  // NOLINT: implicit from each kind
  ArchiveError(archive_error::DestinationExists kind);  // NOLINT: implicit from each kind
  ArchiveError(archive_error::Cancelled kind);  // NOLINT: implicit from each kind
  ArchiveError(archive_error::InvalidInput kind);  // NOLINT: implicit from each kind
  ArchiveError(const ArchiveError&);
  ArchiveError(ArchiveError&&) noexcept;
  ArchiveError& operator=(const ArchiveError&);
  ArchiveError& operator=(ArchiveError&&) noexcept;
  ~ArchiveError();

  static ArchiveError io(std::string path, std::error_code error) {
    return archive_error::Io{std::move(path), error};
  }
  static ArchiveError invalid_zip(std::string message) {
    return archive_error::InvalidZip{std::move(message)};
  }
  static ArchiveError invalid_input(std::string message) {
    return archive_error::InvalidInput{std::move(message)};
  }

  const Kind& kind() const { return kind_; }
  template <typename K>
  bool is() const {
    return std::holds_alternative<K>(kind_);
  }
  template <typename K>
  const K* get_if() const {
    return std::get_if<K>(&kind_);
  }

  std::string message() const;
  bool operator==(const ArchiveError&) const;

 private:
  Kind kind_;
};

template <typename T>
using ArchiveResult = std::expected<T, ArchiveError>;

// errno as an error_code.
inline std::error_code errno_code(int value) { return {value, std::generic_category()}; }

}  // namespace qv::archive

template <>
struct fmt::formatter<qv::archive::ArchiveError> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(const qv::archive::ArchiveError& e, fmt::format_context& ctx) const;
};
