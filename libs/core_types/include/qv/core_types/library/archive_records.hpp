#pragma once
// Records the core exchanges with the package archive through its archive port.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/core_types/common/digest.hpp"

namespace qv::core_types {

// The core's cancel flag: owned by the caller (shared with the job), only read by the ports.
using CancelFlag = std::atomic<bool>;

// The limits the core passes to the two extracting operations (the staging of a version calls
// them `ExtractionLimits`; the archive port's name is kept, see ValidatedPackage).
struct InstallLimits {
  std::uint64_t max_entries = 200000;
  std::uint64_t max_expanded_bytes = 32ull << 30;
  std::uint64_t max_archive_bytes = 8ull << 30;
  std::uint64_t max_ratio = 200;
  bool operator==(const InstallLimits&) const = default;
};

// What a downloaded package must be.
struct ExpectedHashes {
  std::optional<std::uint64_t> size;
  Digest sha256{};
  std::optional<Digest> blake3;
  bool operator==(const ExpectedHashes&) const = default;
};

// One file of an unpacked package.
struct PackageFile {
  std::string path;  // relative, "/"-separated, checked
  std::uint64_t size = 0;
  std::optional<Digest> sha256;
  bool operator==(const PackageFile&) const = default;
};

// One file or folder of an archive as the install wizard shows it.
// JSON form: {"path", "isDir", "size"}.
struct ArchiveTreeNode {
  std::string path;  // "/"-separated, no leading or trailing "/"
  std::uint64_t size = 0;  // 0 for a folder
  bool is_dir = false;
  bool operator==(const ArchiveTreeNode&) const = default;
};

// The archive tree the core receives: nodes in byte order of path, and whether the archive
// carries "quorvel.json" at its root.
struct ArchiveListing {
  std::vector<ArchiveTreeNode> nodes;
  bool has_manifest = false;
  bool operator==(const ArchiveListing&) const = default;
};

}  // namespace qv::core_types
