#include "qv/archive/error.hpp"
#include "qv/platform/overloaded.hpp"

namespace qv::archive {

using qv::platform::Overloaded;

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
