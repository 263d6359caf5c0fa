#pragma once
// A package's size and digests as the creator studio shows them: {"sha256", "blake3",
// "sizeBytes"}, each digest 64 hexadecimal characters.
#include <cstdint>
#include <expected>

#include "qv/backend/shared/app_error.hpp"
#include "qv/core_types/common/digest.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

struct PackageHashes {
  core_types::Digest sha256{};
  core_types::Digest blake3{};
  std::uint64_t size_bytes = 0;
  friend bool operator==(const PackageHashes&, const PackageHashes&) = default;
};

// Reads {"sha256", "blake3", "sizeBytes"} (all required, each once). A digest that is not
// hexadecimal ("a SHA-256 hash must be hexadecimal") or not 64 characters long ("a SHA-256 hash
// has 64 hex characters, got {}"; the same for BLAKE3) or any other misfit gives INTERNAL
// "unexpected data shape: {}".
std::expected<PackageHashes, AppError> reshape_package_hashes(const json::JsonValue& value);

}  // namespace qv::backend
