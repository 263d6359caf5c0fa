#pragma once
// The package archive as the core sees it: six blocking operations on file paths that return the
// core's own values and errors.

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "qv/core_types/common/digest.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/archive_records.hpp"
#include "qv/manifest/manifest.hpp"

namespace qv::core_types {

// What unpacking a package with its manifest gives the core. The port's own names are
// `ValidatedPackage`, `PackageFile`, `InstallLimits` and `extract_validated`; the staging of a
// version and the install wizard call the record `ExtractedPackage`, its files `ExtractedFile`, the
// limits `ExtractionLimits` and the operation `extract_package` (the aliases below). The archive
// library's own `archive::ExtractedFile` and `archive::ExtractedPackage` are another pair: what its
// extraction writes, with the digest as text, before the port turns them into these.
struct ValidatedPackage {
  manifest::Manifest manifest;
  std::vector<PackageFile> files;
  Digest package_sha256{};  // of exactly the bytes that were unpacked
};

class ArchivePort {
 public:
  virtual ~ArchivePort() = default;

  // Size (when given), SHA-256 and BLAKE3 (when given) of a downloaded package; a mismatch is
  // the core's corrupted error.
  virtual CoreResult<void> verify(const std::filesystem::path& package, const ExpectedHashes& expected) const = 0;

  virtual CoreResult<manifest::Manifest> read_manifest(const std::filesystem::path& package) const = 0;

  // Validates and unpacks a package into `destination` (absent or empty), then hashes the package
  // file.
  virtual CoreResult<ValidatedPackage> extract_validated(const std::filesystem::path& package,
                                                         const std::filesystem::path& destination,
                                                         const InstallLimits& limits,
                                                         const CancelFlag& cancel) const = 0;

  // The archive tree of a plain ZIP file for the install wizard (only the directory is read).
  virtual CoreResult<ArchiveListing> list_tree(const std::filesystem::path& package) const = 0;

  // Unpacks any package (no manifest needed) into `destination` (absent or empty).
  virtual CoreResult<std::vector<PackageFile>> extract(const std::filesystem::path& package,
                                                       const std::filesystem::path& destination,
                                                       const InstallLimits& limits, const CancelFlag& cancel) const = 0;

  // Removes a folder with everything in it (links are removed, never followed); an absent folder is success.
  virtual CoreResult<void> remove_tree(const std::filesystem::path& folder) const = 0;

  // The staging of a version knows the unpacking by this name.
  CoreResult<ValidatedPackage> extract_package(const std::filesystem::path& package,
                                               const std::filesystem::path& destination, const InstallLimits& limits,
                                               const CancelFlag& cancel) const {
    return extract_validated(package, destination, limits, cancel);
  }
};

// The names the staging of a version and the install wizard give the unpacked package, its files
// and the limits.
using ExtractedPackage = ValidatedPackage;
using ExtractedFile = PackageFile;
using ExtractionLimits = InstallLimits;

}  // namespace qv::core_types
