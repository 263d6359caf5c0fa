// The check of a finished download: the digests and size read from the file, as the job compares
// them with its ticket.
#include <gtest/gtest.h>

#include <blake3.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qv/net/downloads/download_verification.hpp"
#include "qv/platform/crypto/hex.hpp"
#include "qv/platform/crypto/sha256.hpp"

namespace {

namespace fs = std::filesystem;

std::string blake3_hex(const std::string& bytes) {
  blake3_hasher h;
  blake3_hasher_init(&h);
  blake3_hasher_update(&h, bytes.data(), bytes.size());
  std::array<std::uint8_t, BLAKE3_OUT_LEN> out{};
  blake3_hasher_finalize(&h, out.data(), out.size());
  return qv::platform::hex_encode(out);
}

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("qv-download-verification-" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

// Files around the size of the read buffer: empty, one byte, one buffer exactly and one more byte,
// several buffers and a tail.
TEST(HashDownloadFile, GivesTheDigestsAndSizeOfWhatItReads) {
  TempDir dir;
  const std::vector<std::size_t> sizes = {0, 1, 262144, 262145, (3u << 20) + 12345};
  for (const std::size_t size : sizes) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
    const fs::path file = dir.path / ("f" + std::to_string(size));
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string sha = qv::platform::hex_encode(qv::platform::sha256(bytes));
    for (const bool with_blake3 : {false, true}) {
      auto got = qv::net::hash_download_file(file, with_blake3);
      ASSERT_TRUE(got) << size << ": " << got.error().message();
      EXPECT_EQ(got->sha256, sha) << size;
      EXPECT_EQ(got->size, size);
      EXPECT_EQ(got->blake3, with_blake3 ? std::optional<std::string>(blake3_hex(bytes)) : std::nullopt) << size;
    }
  }
}

TEST(HashDownloadFile, GivesTheErrorOfOpeningOrReading) {
  TempDir dir;
  for (const bool with_blake3 : {false, true}) {
    auto missing = qv::net::hash_download_file(dir.path / "missing", with_blake3);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::error_code(ENOENT, std::generic_category()));
    auto folder = qv::net::hash_download_file(dir.path, with_blake3);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), std::error_code(EISDIR, std::generic_category()));
  }
}

}  // namespace
