#include "qv/archive/hash.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <blake3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_sha256.hpp"
#include "posix_file.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/platform/crypto/hex.hpp"
#include "sha256.hpp"
#include "qv/platform/ascii.hpp"

namespace qv::archive {

namespace {

ArchiveError io_error(const std::filesystem::path& path, int err) {
  return ArchiveError::io(core_types::path_to_string_lossy(path), errno_code(err));
}

ArchiveResult<detail::Fd> open_for_hashing(const std::filesystem::path& path) {
  detail::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(io_error(path, errno));
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

// A zero-filled read buffer that starts on a page boundary. The allocator maps a large block on its own and
// hands it out 16 bytes past a page boundary; reading into such a buffer and hashing over it run
// about 1.5 times slower than over an aligned one (a program's first hash of a package got one,
// later ones a block from the heap once the allocator had raised its threshold for mapping).
class PageAlignedBuffer {
 public:
  explicit PageAlignedBuffer(std::size_t size)
      : size_(size), data_(static_cast<std::byte*>(std::aligned_alloc(kPage, round_up(size)))) {
    if (!data_) throw std::bad_alloc();
    std::memset(data_.get(), 0, round_up(size));
  }
  std::byte* data() const { return data_.get(); }
  std::span<std::byte> span() const { return {data_.get(), size_}; }

 private:
  static constexpr std::size_t kPage = 4096;
  static std::size_t round_up(std::size_t size) { return (size + kPage - 1) / kPage * kPage; }
  struct Free {
    void operator()(std::byte* p) const { std::free(p); }
  };
  std::size_t size_;
  std::unique_ptr<std::byte, Free> data_;
};

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
  return platform::hex_encode(bytes);
}

std::string package_hashes_json(const PackageHashes& hashes) {
  return fmt::format(R"({{"sha256":"{}","blake3":"{}","sizeBytes":{}}})", hashes.sha256, hashes.blake3,
                     hashes.size_bytes);
}

ArchiveResult<detail::FileSha256> detail::sha256_of_open_file(int fd, const std::filesystem::path& path) {
  detail::Sha256 sha;
  const PageAlignedBuffer buffer(kHashBlockBytes);
  std::uint64_t size = 0;
  while (true) {
    std::error_code ec;
    const std::size_t n = detail::pread_full(fd, buffer.span(), size, ec);
    if (ec) return std::unexpected(ArchiveError::io(core_types::path_to_string_lossy(path), ec));
    if (n == 0) break;
    sha.update(std::span<const std::byte>(buffer.data(), n));
    size += n;
  }
  return FileSha256{to_hex(sha.finish()), size};
}

ArchiveResult<std::string> hash_file(const std::filesystem::path& path) {
  auto fd = open_for_hashing(path);
  if (!fd) return std::unexpected(fd.error());
  auto hashed = detail::sha256_of_open_file(fd->get(), path);
  if (!hashed) return std::unexpected(hashed.error());
  return std::move(hashed->sha256);
}

ArchiveResult<PackageHashes> hash_file_with_progress(const std::filesystem::path& path,
                                                     const std::function<void(std::uint64_t)>& progress) {
  auto fd = open_for_hashing(path);
  if (!fd) return std::unexpected(fd.error());

  // One pass over the file through one zero-filled 256 KiB buffer: every read feeds SHA-256, then
  // BLAKE3, and is counted.
  const PageAlignedBuffer buffer(kHashBlockBytes);
  detail::Sha256 sha;
  blake3_hasher b3;
  blake3_hasher_init(&b3);
  std::uint64_t total = 0;
  while (true) {
    std::error_code read_error;
    const std::size_t n = detail::read_some(fd->get(), buffer.span(), read_error);
    if (read_error) return std::unexpected(ArchiveError::io(core_types::path_to_string_lossy(path), read_error));
    if (n == 0) break;
    const auto piece = buffer.span().first(n);
    sha.update(piece);
    blake3_hasher_update(&b3, piece.data(), piece.size());
    total += n;
    if (progress) progress(total);
  }

  const auto sha_digest = sha.finish();
  std::array<std::uint8_t, BLAKE3_OUT_LEN> b3_digest{};
  blake3_hasher_finalize(&b3, b3_digest.data(), b3_digest.size());
  return PackageHashes{to_hex(sha_digest), to_hex(b3_digest), total};
}

ArchiveResult<PackageHashes> verify_file_hashes(const std::filesystem::path& path,
                                                std::optional<std::uint64_t> expected_size,
                                                std::string_view expected_sha256,
                                                std::optional<std::string_view> expected_blake3) {
  if (expected_size) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(io_error(path, errno));
    const auto actual = static_cast<std::uint64_t>(st.st_size);
    if (actual != *expected_size) {
      return std::unexpected(
          archive_error::HashMismatch{"size", std::to_string(*expected_size), std::to_string(actual)});
    }
  }
  auto hashes = hash_file_with_progress(path, nullptr);
  if (!hashes) return hashes;
  if (!platform::ascii_iequal(hashes->sha256, expected_sha256)) {
    return std::unexpected(archive_error::HashMismatch{"sha256", platform::ascii_lower(expected_sha256), hashes->sha256});
  }
  if (expected_blake3 && !platform::ascii_iequal(hashes->blake3, *expected_blake3)) {
    return std::unexpected(archive_error::HashMismatch{"blake3", platform::ascii_lower(*expected_blake3), hashes->blake3});
  }
  return hashes;
}

}  // namespace qv::archive
