#pragma once

#include <cstdint>

namespace qv::archive {

// What a package may contain. Every caller uses standard_limits().
struct ArchiveLimits {
  std::uint64_t max_archive_bytes = 0;   // size of the package file on disk
  std::uint64_t max_expanded_bytes = 0;  // sum of the declared uncompressed sizes
  std::uint64_t max_entries = 0;         // distinct entry names
  std::uint64_t max_ratio = 0;           // uncompressed / compressed, integer division
  std::uint64_t ratio_min_bytes = 0;     // the ratio rule applies from this declared size on
  std::uint64_t max_manifest_bytes = 0;  // size of "quorvel.json"

  bool operator==(const ArchiveLimits&) const = default;
};

inline constexpr std::uint64_t kMiB = 1024ull * 1024ull;
inline constexpr std::uint64_t kGiB = 1024ull * kMiB;

// 8 GiB file, 32 GiB expanded, 200000 entries, ratio 200 from 1 MiB, manifest 1 MiB.
constexpr ArchiveLimits standard_limits() {
  return ArchiveLimits{8 * kGiB, 32 * kGiB, 200000, 200, kMiB, kMiB};
}

}  // namespace qv::archive
