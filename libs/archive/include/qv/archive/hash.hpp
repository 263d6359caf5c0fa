#pragma once
// Size, SHA-256 and BLAKE3 of a package file in one streaming pass, and checks against
// expected values.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qv/archive/error.hpp"

namespace qv::archive {

struct PackageHashes {
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::string blake3;  // 64 lower-case hexadecimal digits
  std::uint64_t size_bytes = 0;

  bool operator==(const PackageHashes&) const = default;
};

// {"sha256":"…","blake3":"…","sizeBytes":N}
std::string package_hashes_json(const PackageHashes& hashes);

// What the hashing reads at a time (256 KiB).
inline constexpr std::size_t kHashBlockBytes = 262144;

// Lower-case hexadecimal, two digits per byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

// SHA-256 of the whole file as hexadecimal text.
ArchiveResult<std::string> hash_file(const std::filesystem::path& path);

// Size, SHA-256 and BLAKE3 in one pass, read at most 256 KiB at a time; `progress` receives the
// running byte count after every read that got bytes.
ArchiveResult<PackageHashes> hash_file_with_progress(const std::filesystem::path& path,
                                                     const std::function<void(std::uint64_t)>& progress);

// Compares the size (when given, from the file's metadata, before reading), then the SHA-256,
// then the BLAKE3 (when given). Hexadecimal texts match without regard to letter case.
ArchiveResult<PackageHashes> verify_file_hashes(const std::filesystem::path& path,
                                                std::optional<std::uint64_t> expected_size,
                                                std::string_view expected_sha256,
                                                std::optional<std::string_view> expected_blake3);

}  // namespace qv::archive
