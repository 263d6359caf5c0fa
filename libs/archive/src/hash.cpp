#include "qv/archive/hash.hpp"

#include <array>
#include <cerrno>
#include <semaphore>
#include <thread>
#include <vector>

#include <blake3.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "posix_file.hpp"
#include "qv/core/paths.hpp"
#include "qv/platform/hex.hpp"
#include "sha256.hpp"

namespace qv::archive {

namespace {

ArchiveError io_error(const std::filesystem::path& path, int err) {
  return ArchiveError::io(core::path_to_string_lossy(path), errno_code(err));
}

ArchiveResult<detail::Fd> open_for_hashing(const std::filesystem::path& path) {
  detail::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(io_error(path, errno));
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

// Feeds every block of the file to `consume`; fails with Io on a read error (a folder included).
template <typename F>
ArchiveResult<void> for_each_block(const std::filesystem::path& path, F&& consume) {
  auto fd = open_for_hashing(path);
  if (!fd) return std::unexpected(fd.error());
  std::vector<std::byte> buffer(kHashBlockBytes);
  while (true) {
    std::error_code ec;
    const std::size_t n = detail::read_some(fd->get(), buffer, ec);
    if (ec) return std::unexpected(ArchiveError::io(core::path_to_string_lossy(path), ec));
    if (n == 0) return {};
    consume(std::span<const std::byte>(buffer.data(), n));
  }
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
  return platform::hex_encode(bytes);
}

std::string package_hashes_json(const PackageHashes& hashes) {
  return fmt::format(R"({{"sha256":"{}","blake3":"{}","sizeBytes":{}}})", hashes.sha256, hashes.blake3,
                     hashes.size_bytes);
}

ArchiveResult<std::string> hash_file(const std::filesystem::path& path) {
  detail::Sha256 sha;
  auto ok = for_each_block(path, [&](std::span<const std::byte> block) { sha.update(block); });
  if (!ok) return std::unexpected(ok.error());
  const auto digest = sha.finish();
  return to_hex(digest);
}

ArchiveResult<PackageHashes> hash_file_with_progress(const std::filesystem::path& path,
                                                     const std::function<void(std::uint64_t)>& progress) {
  auto fd = open_for_hashing(path);
  if (!fd) return std::unexpected(fd.error());

  // One pass over the file: this thread reads and feeds SHA-256 while a helper thread feeds
  // BLAKE3 from the same blocks. A fixed ring of blocks keeps the memory constant.
  constexpr std::size_t kRing = 4;
  std::vector<std::byte> ring(kRing * kHashBlockBytes);
  std::array<std::size_t, kRing> lengths{};
  std::counting_semaphore<kRing> free_blocks(kRing);
  std::counting_semaphore<kRing> full_blocks(0);

  detail::Sha256 sha;
  blake3_hasher b3;
  blake3_hasher_init(&b3);
  std::thread blake3_worker;
  try {
    blake3_worker = std::thread([&] {
      for (std::size_t i = 0;; ++i) {
        full_blocks.acquire();
        const std::size_t slot = i % kRing;
        if (lengths[slot] == 0) return;  // end of the file, or a read error
        blake3_hasher_update(&b3, ring.data() + slot * kHashBlockBytes, lengths[slot]);
        free_blocks.release();
      }
    });
  } catch (const std::system_error&) {
    // No thread to spare: both digests on this thread.
  }
  const bool parallel = blake3_worker.joinable();

  std::uint64_t total = 0;
  std::error_code read_error;
  for (std::size_t i = 0;; ++i) {
    if (parallel) free_blocks.acquire();
    const std::size_t slot = i % kRing;
    const std::span<std::byte> block(ring.data() + slot * kHashBlockBytes, kHashBlockBytes);
    const std::size_t n = detail::read_some(fd->get(), block, read_error);
    lengths[slot] = read_error ? 0 : n;
    if (parallel) full_blocks.release();
    if (lengths[slot] == 0) break;
    sha.update(block.first(n));
    if (!parallel) blake3_hasher_update(&b3, block.data(), n);
    total += n;
    if (progress) progress(total);
  }
  if (parallel) blake3_worker.join();
  if (read_error) return std::unexpected(ArchiveError::io(core::path_to_string_lossy(path), read_error));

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
  if (!equal_ignoring_ascii_case(hashes->sha256, expected_sha256)) {
    return std::unexpected(archive_error::HashMismatch{"sha256", ascii_lower(expected_sha256), hashes->sha256});
  }
  if (expected_blake3 && !equal_ignoring_ascii_case(hashes->blake3, *expected_blake3)) {
    return std::unexpected(archive_error::HashMismatch{"blake3", ascii_lower(*expected_blake3), hashes->blake3});
  }
  return hashes;
}

}  // namespace qv::archive
