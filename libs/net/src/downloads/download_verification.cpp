#include "qv/net/downloads/download_verification.hpp"

#include <fmt/format.h>

#include "qv/archive/hash.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::net {

namespace {

std::error_code io_code(const archive::ArchiveError& e) {
  if (const auto* io = e.get_if<archive::archive_error::Io>()) return io->error;
  return std::make_error_code(std::errc::io_error);
}

}  // namespace

std::expected<FileDigests, std::error_code> hash_download_file(const std::filesystem::path& path, bool with_blake3) {
  // The package hashing of the archive library: one pass, each piece hashed while it is still in
  // the core's cache, BLAKE3 on a second thread from the same blocks.
  if (!with_blake3) {
    auto hashed = archive::hash_file_sha256(path);
    if (!hashed) return std::unexpected(io_code(hashed.error()));
    return FileDigests{std::move(hashed->sha256), std::nullopt, hashed->size};
  }
  auto hashed = archive::hash_file_with_progress(path, nullptr);
  if (!hashed) return std::unexpected(io_code(hashed.error()));
  return FileDigests{std::move(hashed->sha256), std::move(hashed->blake3), hashed->size_bytes};
}

core_types::CoreResult<void> check_download_digests(const FileDigests& digests, const DownloadRequestPart& expected,
                                              const std::filesystem::path& download_path) {
  const std::string name = platform::utf8_lossy(download_path.filename().string());
  if (digests.size != expected.size) {
    return std::unexpected(core_types::CoreError::hash_mismatch(name, fmt::format("{} bytes", expected.size),
                                                          fmt::format("{} bytes", digests.size)));
  }
  if (auto want = core_types::digest_hex(expected.sha256); want != digests.sha256) {
    return std::unexpected(core_types::CoreError::hash_mismatch(name, want, digests.sha256));
  }
  if (expected.blake3) {
    auto want = core_types::digest_hex(*expected.blake3);
    if (want != digests.blake3.value_or("")) {
      return std::unexpected(core_types::CoreError::hash_mismatch(name, want, digests.blake3.value_or("")));
    }
  }
  return {};
}

}  // namespace qv::net
