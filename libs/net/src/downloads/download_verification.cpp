#include "qv/net/downloads/download_verification.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <span>
#include <vector>

#include <blake3.h>
#include <fmt/format.h>

#include "qv/platform/crypto/hex.hpp"
#include "qv/platform/crypto/sha256.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::net {

namespace {

// The one read buffer of a check: every block read goes to both digests from it.
constexpr std::size_t kVerifyBufferBytes = 262'144;

}  // namespace

std::expected<FileDigests, std::error_code> hash_download_file(const std::filesystem::path& path, bool with_blake3) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  platform::Sha256 sha;
  std::optional<blake3_hasher> blake;
  if (with_blake3) {
    blake.emplace();
    blake3_hasher_init(&*blake);
  }
  std::vector<std::uint8_t> buffer(kVerifyBufferBytes);
  FileDigests out;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    if (n == 0) break;
    const std::span<const std::uint8_t> block(buffer.data(), static_cast<std::size_t>(n));
    sha.update(block);
    if (blake) blake3_hasher_update(&*blake, block.data(), block.size());
    out.size += static_cast<std::uint64_t>(n);
  }
  out.sha256 = platform::hex_encode(sha.finish());
  if (blake) {
    std::array<std::uint8_t, BLAKE3_OUT_LEN> digest{};
    blake3_hasher_finalize(&*blake, digest.data(), digest.size());
    out.blake3 = platform::hex_encode(digest);
  }
  return out;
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
