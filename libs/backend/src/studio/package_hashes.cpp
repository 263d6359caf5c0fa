#include "qv/backend/studio/package_hashes.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "qv/backend/studio/studio_records.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::backend {

namespace {

// "a SHA-256 hash must be hexadecimal", then "a SHA-256 hash has 64 hex characters, got {}".
std::expected<core_types::Digest, std::string> parse_hash_text(std::string_view text, std::string_view kind) {
  const bool hex = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  if (!hex) return std::unexpected(fmt::format("a {} hash must be hexadecimal", kind));
  if (text.size() != 64) return std::unexpected(fmt::format("a {} hash has 64 hex characters, got {}", kind, text.size()));
  auto digest = core_types::parse_sha256_hex(text);
  if (!digest) return std::unexpected(digest.error().message());
  return *digest;
}

json::Status read_sha256_text(json::Reader& r, core_types::Digest& out) {
  return json::read_parsed(r, out, [](std::string_view text) { return parse_hash_text(text, "SHA-256"); });
}
json::Status read_blake3_text(json::Reader& r, core_types::Digest& out) {
  return json::read_parsed(r, out, [](std::string_view text) { return parse_hash_text(text, "BLAKE3"); });
}

}  // namespace

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::PackageHashes> {
  using R = qv::backend::PackageHashes;
  static constexpr std::string_view name = "PackageHashes";
  static constexpr auto fields = std::tuple{
      json::field("sha256", &R::sha256, json::required, qv::backend::read_sha256_text),
      json::field("blake3", &R::blake3, json::required, qv::backend::read_blake3_text),
      json::field("sizeBytes", &R::size_bytes, json::required),
  };
};

namespace qv::backend {

std::expected<PackageHashes, AppError> reshape_package_hashes(const json::Value& value) {
  return reshape<PackageHashes>(value);
}

}  // namespace qv::backend
