#include "qv/archive/hash.hpp"

#include <blake3.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/raw_zip.hpp"

namespace qv::archive {
namespace {

using testing::TempDir;
using testing::write_file;

constexpr const char* kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kEmptyBlake3 = "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262";

TEST(Hash, EmptyFileHasTheStandardDigestsAndNoProgress) {
  TempDir dir;
  write_file(dir / "empty", "");
  int calls = 0;
  const auto hashes = hash_file_with_progress(dir / "empty", [&](std::uint64_t) { ++calls; });
  ASSERT_TRUE(hashes) << hashes.error().message();
  EXPECT_EQ(hashes->sha256, kEmptySha256);
  EXPECT_EQ(hashes->blake3, kEmptyBlake3);
  EXPECT_EQ(hashes->size_bytes, 0u);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(hash_file(dir / "empty").value(), kEmptySha256);
  EXPECT_EQ(package_hashes_json(*hashes),
            std::string(R"({"sha256":")") + kEmptySha256 + R"(","blake3":")" + kEmptyBlake3 + R"(","sizeBytes":0})");
}

TEST(Hash, ProgressOncePerBlock) {
  TempDir dir;
  for (const auto& [size, expected] : std::vector<std::pair<std::size_t, std::vector<std::uint64_t>>>{
           {262144, {262144}}, {262145, {262144, 262145}}, {65536, {65536}}, {600000, {262144, 524288, 600000}},
           {(1u << 20) + 5, {262144, 524288, 786432, 1048576, 1048581}}}) {
    write_file(dir / "f", std::string(size, 'x'));
    std::vector<std::uint64_t> seen;
    const auto hashes = hash_file_with_progress(dir / "f", [&](std::uint64_t n) { seen.push_back(n); });
    ASSERT_TRUE(hashes);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(hashes->size_bytes, size);
    EXPECT_EQ(hashes->sha256, hash_file(dir / "f").value());
  }
}

// Files of many 256 KiB reads, some ending inside one: both digests equal those of the whole
// content hashed at once, by BLAKE3 itself and by OpenSSL, so no read is skipped, repeated or cut
// short.
TEST(Hash, DigestsOfFilesOfManyReadsAreThoseOfTheWholeContent) {
  TempDir dir;
  constexpr std::size_t kMiB = 1u << 20;
  std::mt19937 random(7);
  for (const std::size_t size : {4 * kMiB - 1, 4 * kMiB, 4 * kMiB + 1, 5 * kMiB + 262144, 9 * kMiB + 12345}) {
    std::string content(size, '\0');
    for (char& c : content) c = static_cast<char>(random());
    write_file(dir / "f", content);

    blake3_hasher b3;
    blake3_hasher_init(&b3);
    blake3_hasher_update(&b3, content.data(), content.size());
    std::array<std::uint8_t, BLAKE3_OUT_LEN> blake{};
    blake3_hasher_finalize(&b3, blake.data(), blake.size());
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> sha{};
    SHA256(reinterpret_cast<const unsigned char*>(content.data()), content.size(), sha.data());

    const auto hashes = hash_file_with_progress(dir / "f", [](std::uint64_t) {});
    ASSERT_TRUE(hashes) << hashes.error().message();
    EXPECT_EQ(hashes->size_bytes, size);
    EXPECT_EQ(hashes->blake3, to_hex(blake)) << size;
    EXPECT_EQ(hashes->sha256, to_hex(sha)) << size;
  }
}

TEST(Hash, KnownDigestOfAbc) {
  TempDir dir;
  write_file(dir / "abc", "abc");
  const auto h = hash_file_with_progress(dir / "abc", nullptr).value();
  EXPECT_EQ(h.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(h.blake3, "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
}

TEST(Hash, VerifyComparesSizeThenDigests) {
  TempDir dir;
  write_file(dir / "abc", "abc");
  const auto h = hash_file_with_progress(dir / "abc", nullptr).value();
  std::string upper = h.sha256;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  EXPECT_TRUE(verify_file_hashes(dir / "abc", 3, upper, std::nullopt));
  EXPECT_TRUE(verify_file_hashes(dir / "abc", std::nullopt, h.sha256, h.blake3));

  // The size is compared first, from the metadata, even when the digests would match.
  EXPECT_EQ(verify_file_hashes(dir / "abc", 4, h.sha256, h.blake3).error().message(),
            "size mismatch: expected 4, got 3");
  const std::string wrong(64, 'A');
  EXPECT_EQ(verify_file_hashes(dir / "abc", 3, wrong, std::nullopt).error().message(),
            "sha256 mismatch: expected " + std::string(64, 'a') + ", got " + h.sha256);
  EXPECT_TRUE(verify_file_hashes(dir / "abc", 3, h.sha256.substr(1), std::nullopt).error().is<archive_error::HashMismatch>());
  EXPECT_EQ(verify_file_hashes(dir / "abc", 3, h.sha256, wrong).error(),
            ArchiveError(archive_error::HashMismatch{"blake3", std::string(64, 'a'), h.blake3}));
  // Without an expected BLAKE3 only the SHA-256 counts.
  EXPECT_TRUE(verify_file_hashes(dir / "abc", 3, h.sha256, std::nullopt));
}

TEST(Hash, MissingFileAndFolderFailWithIo) {
  TempDir dir;
  for (const auto& p : {dir / "missing", dir.path()}) {
    const auto r = hash_file_with_progress(p, nullptr);
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().is<archive_error::Io>());
    EXPECT_EQ(r.error().get_if<archive_error::Io>()->path, p.string());
    EXPECT_FALSE(hash_file(p));
  }
}

}  // namespace
}  // namespace qv::archive
