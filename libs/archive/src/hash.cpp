#include "qv/archive/hash.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

#include <blake3.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// A read buffer that starts on a page boundary. The allocator maps a large block on its own and
// hands it out 16 bytes past a page boundary; reading into such a buffer and hashing over it run
// about 1.5 times slower than over an aligned one (a program's first hash of a package got one,
// later ones a block from the heap once the allocator had raised its threshold for mapping).
class PageAlignedBuffer {
 public:
  explicit PageAlignedBuffer(std::size_t size)
      : size_(size), data_(static_cast<std::byte*>(std::aligned_alloc(kPage, round_up(size)))) {
    if (!data_) throw std::bad_alloc();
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

// A block counter that one thread raises and another waits on. The waiter sleeps in the kernel
// (no spinning, no yielding); the raiser makes a system call only when the waiter sleeps.
class BlockCounter {
 public:
  std::uint32_t get() const { return value_.load(std::memory_order_acquire); }
  void raise_to(std::uint32_t value) {
    value_.store(value, std::memory_order_seq_cst);
    if (sleeping_.load(std::memory_order_seq_cst)) {
      ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&value_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
  }
  // Returns once the value is no longer `seen`.
  void wait_past(std::uint32_t seen) {
    while (value_.load(std::memory_order_acquire) == seen) {
      sleeping_.store(true, std::memory_order_seq_cst);
      if (value_.load(std::memory_order_seq_cst) == seen) {
        ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&value_), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
      }
      sleeping_.store(false, std::memory_order_relaxed);
    }
  }

 private:
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) && std::atomic<std::uint32_t>::is_always_lock_free);
  std::atomic<std::uint32_t> value_{0};
  std::atomic<bool> sleeping_{false};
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

  // One pass over the file, read 256 KiB at a time: this thread feeds SHA-256, the slower of the
  // two digests, while a helper thread feeds BLAKE3 from a ring of four 1 MiB blocks, each filled
  // by four reads (a wake-up only when the other side sleeps; constant memory). Both digests on one
  // thread from one 256 KiB buffer cost the time of the two: in a release build a 1 GiB file from
  // the page cache took 1.09-1.10 s that way and 0.89-0.93 s this way, where `openssl dgst -sha256`
  // takes 0.94 s for SHA-256 alone (15 processors under load; bench/formats' BM_HashFile_1GiB
  // against BM_HashFileOneBufferOneThread_1GiB and BM_OpensslDgstTool_1GiB). Without a thread to
  // spare both digests run here, over the same reads.
  constexpr std::uint32_t kRing = 4;
  constexpr std::size_t kBlock = 1u << 20;
  const PageAlignedBuffer ring(kRing * kBlock);
  std::array<std::size_t, kRing> lengths{};
  BlockCounter filled;   // blocks handed to the helper
  BlockCounter drained;  // blocks the helper is done with

  detail::Sha256 sha;
  blake3_hasher b3;
  blake3_hasher_init(&b3);
  std::thread blake3_worker;
  try {
    blake3_worker = std::thread([&] {
      for (std::uint32_t i = 0;; ++i) {
        filled.wait_past(i);
        const std::size_t n = lengths[i % kRing];
        if (n == 0) return;  // end of the file, or a read error
        blake3_hasher_update(&b3, ring.data() + (i % kRing) * kBlock, n);
        drained.raise_to(i + 1);
      }
    });
  } catch (const std::system_error&) {
    // No thread to spare: both digests on this thread.
  }
  const bool parallel = blake3_worker.joinable();

  std::uint64_t total = 0;
  std::error_code read_error;
  for (std::uint32_t i = 0;; ++i) {
    if (parallel) {
      for (std::uint32_t d = drained.get(); i - d >= kRing; d = drained.get()) drained.wait_past(d);
    }
    const std::span<std::byte> block(ring.data() + (i % kRing) * kBlock, kBlock);
    // Whole blocks for the helper, so that it is woken once per block and not once per read.
    std::size_t n = 0;
    bool ended = false;
    while (n < kBlock && !ended) {
      std::size_t got = 0;
      while (got < kHashBlockBytes) {
        const std::size_t r = detail::read_some(fd->get(), block.subspan(n + got, kHashBlockBytes - got), read_error);
        if (read_error || r == 0) {
          ended = true;
          break;
        }
        got += r;
      }
      if (read_error || got == 0) break;
      const auto piece = block.subspan(n, got);
      sha.update(piece);
      if (!parallel) blake3_hasher_update(&b3, piece.data(), piece.size());
      n += got;
      total += got;
      if (progress) progress(total);
    }
    if (read_error) n = 0;
    lengths[i % kRing] = n;
    if (parallel) {
      filled.raise_to(i + 1);
    }
    if (n == 0) break;
  }
  if (parallel) blake3_worker.join();
  if (read_error) return std::unexpected(ArchiveError::io(core_types::path_to_string_lossy(path), read_error));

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
