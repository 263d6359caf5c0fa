#include "qv/archive/error.hpp"

#include <fmt/format.h>

#include "qv/platform/overloaded.hpp"

namespace qv::archive {

using qv::platform::Overloaded;

ArchiveError::ArchiveError(archive_error::Io kind) : kind_(std::in_place_type<archive_error::Io>, std::move(kind)) {}
ArchiveError::ArchiveError(archive_error::InvalidZip kind)
    : kind_(std::in_place_type<archive_error::InvalidZip>, std::move(kind)) {}
ArchiveError::ArchiveError(archive_error::UnsafePath kind)
    : kind_(std::in_place_type<archive_error::UnsafePath>, std::move(kind)) {}
ArchiveError::ArchiveError(archive_error::Encrypted kind)
    : kind_(std::in_place_type<archive_error::Encrypted>, std::move(kind)) {}
ArchiveError::ArchiveError(archive_error::SymlinkOrSpecial kind)
    : kind_(std::in_place_type<archive_error::SymlinkOrSpecial>, std::move(kind)) {}
ArchiveError::ArchiveError(archive_error::UnsupportedCompression kind)
    : kind_(std::in_place_type<archive_error::UnsupportedCompression>, std::move(kind)) {}
ArchiveError::ArchiveError(archive_error::Collision kind)
    : kind_(std::in_place_type<archive_error::Collision>, std::move(kind)) {}
ArchiveError::ArchiveError(archive_error::TooManyEntries kind)
    : kind_(std::in_place_type<archive_error::TooManyEntries>, std::move(kind)) {}
ArchiveError::ArchiveError(archive_error::ArchiveTooLarge kind)
    : kind_(std::in_place_type<archive_error::ArchiveTooLarge>, std::move(kind)) {}
ArchiveError::ArchiveError(archive_error::ExpandedTooLarge kind)
    : kind_(std::in_place_type<archive_error::ExpandedTooLarge>, std::move(kind)) {}
ArchiveError::ArchiveError(archive_error::RatioTooHigh kind)
    : kind_(std::in_place_type<archive_error::RatioTooHigh>, std::move(kind)) {}
ArchiveError::ArchiveError(archive_error::SizeMismatch kind)
    : kind_(std::in_place_type<archive_error::SizeMismatch>, std::move(kind)) {}
ArchiveError::ArchiveError(archive_error::OverlappingEntries kind)
    : kind_(std::in_place_type<archive_error::OverlappingEntries>, std::move(kind)) {}
ArchiveError::ArchiveError(archive_error::ManifestMissing kind)
    : kind_(std::in_place_type<archive_error::ManifestMissing>, std::move(kind)) {}
ArchiveError::ArchiveError(archive_error::ManifestTooLarge kind)
    : kind_(std::in_place_type<archive_error::ManifestTooLarge>, std::move(kind)) {}
ArchiveError::ArchiveError(archive_error::ManifestNotUtf8 kind)
    : kind_(std::in_place_type<archive_error::ManifestNotUtf8>, std::move(kind)) {}
ArchiveError::ArchiveError(archive_error::HashMismatch kind)
    : kind_(std::in_place_type<archive_error::HashMismatch>, std::move(kind)) {}
ArchiveError::ArchiveError(archive_error::DestinationExists kind)
    : kind_(std::in_place_type<archive_error::DestinationExists>, std::move(kind)) {}
ArchiveError::ArchiveError(archive_error::Cancelled kind)
    : kind_(std::in_place_type<archive_error::Cancelled>, std::move(kind)) {}
ArchiveError::ArchiveError(archive_error::InvalidInput kind)
    : kind_(std::in_place_type<archive_error::InvalidInput>, std::move(kind)) {}
ArchiveError::ArchiveError(const ArchiveError&) = default;
ArchiveError::ArchiveError(ArchiveError&&) noexcept = default;
ArchiveError& ArchiveError::operator=(const ArchiveError&) = default;
ArchiveError& ArchiveError::operator=(ArchiveError&&) noexcept = default;
ArchiveError::~ArchiveError() = default;
bool ArchiveError::operator==(const ArchiveError&) const = default;

std::string ArchiveError::message() const {
  using namespace archive_error;
  return std::visit(
      Overloaded{
          [](const Io& e) { return fmt::format("I/O error on {}: {}", e.path, e.error.message()); },
          [](const InvalidZip& e) { return fmt::format("not a valid ZIP archive: {}", e.message); },
          [](const UnsafePath& e) {
            return fmt::format("unsafe entry path `{}`: {}", e.name, e.error.message());
          },
          [](const Encrypted& e) {
            return fmt::format("entry `{}` is encrypted; encrypted packages are not allowed", e.name);
          },
          [](const SymlinkOrSpecial& e) {
            return fmt::format("entry `{}` is a symlink or special file", e.name);
          },
          [](const UnsupportedCompression& e) {
            return fmt::format("entry `{}` uses unsupported compression method {}", e.name, e.method);
          },
          [](const Collision& e) {
            return fmt::format("entries `{}` and `{}` collide (paths are case-insensitively equal)",
                               e.first, e.second);
          },
          [](const TooManyEntries& e) {
            return fmt::format("archive has {} entries; the limit is {}", e.count, e.limit);
          },
          [](const ArchiveTooLarge& e) {
            return fmt::format("archive file is {} bytes; the limit is {}", e.size, e.limit);
          },
          [](const ExpandedTooLarge& e) {
            return fmt::format("archive expands to more than {} bytes", e.limit);
          },
          [](const RatioTooHigh& e) {
            return fmt::format("entry `{}` has a compression ratio of {}:1; the limit is {}:1", e.name,
                               e.ratio, e.limit);
          },
          [](const SizeMismatch& e) {
            return fmt::format("entry `{}` is larger than its declared size", e.name);
          },
          [](const OverlappingEntries&) -> std::string {
            return "archive contains overlapping entries (zip bomb)";
          },
          [](const ManifestMissing&) -> std::string {
            return "`quorvel.json` not found at the archive root";
          },
          [](const ManifestTooLarge& e) {
            return fmt::format("`quorvel.json` is larger than {} bytes", e.limit);
          },
          [](const ManifestNotUtf8&) -> std::string { return "`quorvel.json` is not valid UTF-8"; },
          [](const HashMismatch& e) {
            return fmt::format("{} mismatch: expected {}, got {}", e.what, e.expected, e.actual);
          },
          [](const DestinationExists& e) { return fmt::format("destination already exists: {}", e.path); },
          [](const Cancelled&) -> std::string { return "operation cancelled"; },
          [](const InvalidInput& e) { return fmt::format("invalid input: {}", e.message); },
      },
      kind_);
}

}  // namespace qv::archive

fmt::format_context::iterator fmt::formatter<qv::archive::ArchiveError>::format(
    const qv::archive::ArchiveError& e, fmt::format_context& ctx) const {
  return fmt::formatter<std::string_view>::format(e.message(), ctx);
}
