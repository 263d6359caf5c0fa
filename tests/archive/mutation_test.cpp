// Damaged packages: every byte of a small valid package is fair game. Opening, reading the
// manifest and extracting must fail cleanly or succeed, never crash, read out of bounds or leave
// anything behind.

#include "support/raw_zip.hpp"

#include <gtest/gtest.h>

#include <random>

#include "qv/archive/extract.hpp"
#include "qv/archive/package.hpp"

namespace qv::archive {
namespace {

using testing::build_raw_zip;
using testing::RawEntry;
using testing::RawZipOptions;
using testing::TempDir;
using testing::write_file;

TEST(DamagedPackages, MutationsFailCleanly) {
  RawEntry z64 = RawEntry::file("big/z.bin", std::string(3000, 'z'));
  z64.zip64 = true;
  const std::string original = build_raw_zip(
      {RawEntry::file("quorvel.json", "{\"a\":1}"), RawEntry::dir("data/"), RawEntry::file("data/a.txt", "hello hello"),
       RawEntry::file("data/b.bin", std::string(2000, 'b'), 0), z64},
      RawZipOptions::with_zip64_end());
  TempDir dir;
  std::mt19937 rng(12345);
  int opened = 0;
  for (int round = 0; round < 250; ++round) {
    std::string bytes = original;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < flips; ++k) {
      const std::size_t at = rng() % bytes.size();
      switch (rng() % 3) {
        case 0: bytes[at] = static_cast<char>(rng()); break;
        case 1: bytes[at] = static_cast<char>(0xFF); break;
        default: bytes[at] = 0; break;
      }
    }
    if (rng() % 8 == 0) bytes.resize(rng() % bytes.size());
    write_file(dir / "m.zip", bytes);
    auto pkg = open_package_archive(dir / "m.zip", standard_limits());
    if (!pkg) continue;
    ++opened;
    (void)read_manifest_entry(*pkg);
    const auto dest = dir / "out";
    const auto r = extract_package(*pkg, dest, nullptr);
    if (r) {
      ASSERT_FALSE(remove_folder_tree(dest));
    }
    EXPECT_EQ(dir.list(), std::vector<std::string>{"m.zip"}) << "round " << round;
  }
  EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace qv::archive
