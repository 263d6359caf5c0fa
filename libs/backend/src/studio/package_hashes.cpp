#include "qv/backend/studio/package_hashes.hpp"

#include "qv/backend/studio/studio_records.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::backend {

namespace {

// The core's digest parser decides: the length first ("a SHA-256 hash has 64 hex characters, got
// {}"), then the digits ("a SHA-256 hash must be hexadecimal"); its message is the reader's.
template <class Parse>
json::Status read_digest_text(json::Reader& r, core_types::Digest& out, Parse parse) {
  return json::read_parsed(r, out, [&](std::string_view text) -> std::expected<core_types::Digest, std::string> {
    auto digest = parse(text);
    if (!digest) return std::unexpected(digest.error().message());
    return *digest;
  });
}

json::Status read_sha256_text(json::Reader& r, core_types::Digest& out) {
  return read_digest_text(r, out, core_types::parse_sha256_hex);
}
json::Status read_blake3_text(json::Reader& r, core_types::Digest& out) {
  return read_digest_text(r, out, core_types::parse_blake3_hex);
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

std::expected<PackageHashes, AppError> reshape_package_hashes(const json::JsonValue& value) {
  return reshape<PackageHashes>(value);
}

}  // namespace qv::backend
