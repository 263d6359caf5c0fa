#pragma once
// Opening a package (".qorv" or plain ".zip") under the limits, and reading its manifest.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qv/archive/error.hpp"
#include "qv/archive/limits.hpp"

namespace qv::archive {

namespace zip {
class ZipReader;
class EntryStream;
}  // namespace zip

struct PackageEntry {
  std::string path;  // the safe path, without a trailing "/"
  std::size_t index = 0;  // position in the central directory
  std::uint64_t size = 0;             // declared uncompressed size
  std::uint64_t compressed_size = 0;  // declared compressed size
  std::uint32_t crc32 = 0;
  bool is_dir = false;

  bool operator==(const PackageEntry&) const = default;
};

// An open package whose central directory passed every check. Entries may be opened and read on
// several threads at once (each stream on one thread); nothing else changes the package.
class OpenedPackage {
 public:
  OpenedPackage(OpenedPackage&&) noexcept;
  OpenedPackage& operator=(OpenedPackage&&) noexcept;
  ~OpenedPackage();

  const std::filesystem::path& path() const { return path_; }
  const std::vector<PackageEntry>& entries() const { return entries_; }
  std::uint64_t total_expanded_bytes() const { return total_expanded_bytes_; }
  const ArchiveLimits& limits() const { return limits_; }

  // The decompressed data of one entry (reader errors as InvalidZip text).
  std::expected<zip::EntryStream, std::string> open_entry(std::size_t index) const;

 private:
  friend ArchiveResult<OpenedPackage> open_package_archive(const std::filesystem::path&, const ArchiveLimits&);
  OpenedPackage();
  struct Impl;
  std::filesystem::path path_;
  std::vector<PackageEntry> entries_;
  std::uint64_t total_expanded_bytes_ = 0;
  ArchiveLimits limits_{};
  std::unique_ptr<Impl> impl_;
};

// Opens the file, reads its central directory and refuses it, before any content is read,
// when it breaks a limit or holds an unsafe, special, encrypted, unsupported, colliding or
// overlapping entry.
ArchiveResult<OpenedPackage> open_package_archive(const std::filesystem::path& path, const ArchiveLimits& limits);

// The text of "quorvel.json" at the package root, without a byte-order mark.
ArchiveResult<std::string> read_manifest_entry(const OpenedPackage& package);

}  // namespace qv::archive
