#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/archive/package.hpp"
#include "support/raw_zip.hpp"

namespace qv::archive {
namespace {

using testing::build_raw_zip;
using testing::RawEntry;
using testing::RawZipOptions;
using testing::TempDir;
using testing::write_file;

class OpenPackage : public ::testing::Test {
 protected:
  ArchiveResult<OpenedPackage> open(const std::vector<RawEntry>& entries, const RawZipOptions& options = {},
                                    ArchiveLimits limits = standard_limits()) {
    const auto path = dir_ / "pkg.qorv";
    write_file(path, build_raw_zip(entries, options));
    return open_package_archive(path, limits);
  }
  std::string error_of(const std::vector<RawEntry>& entries, const RawZipOptions& options = {}) {
    auto r = open(entries, options);
    return r ? std::string("<opened>") : r.error().message();
  }
  TempDir dir_;
};

TEST_F(OpenPackage, ListsCheckedEntriesInDirectoryOrder) {
  auto pkg = open({RawEntry::dir("Mod/"), RawEntry::file("Mod/a.txt", "hello"),
                   RawEntry::file("quorvel.json", "{}", 0)});
  ASSERT_TRUE(pkg) << pkg.error().message();
  ASSERT_EQ(pkg->entries().size(), 3u);
  EXPECT_EQ(pkg->entries()[0], (PackageEntry{"Mod", 0, 0, 0, 0, true}));
  EXPECT_EQ(pkg->entries()[1].path, "Mod/a.txt");
  EXPECT_EQ(pkg->entries()[1].size, 5u);
  EXPECT_EQ(pkg->entries()[1].crc32, testing::crc32_of("hello"));
  EXPECT_EQ(pkg->total_expanded_bytes(), 7u);
  EXPECT_EQ(read_manifest_entry(*pkg).value(), "{}");
}

TEST_F(OpenPackage, NotAZip) {
  for (const std::string& bytes : {std::string(), std::string("just some text, not an archive")}) {
    write_file(dir_ / "bad.zip", bytes);
    const auto r = open_package_archive(dir_ / "bad.zip", standard_limits());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<archive_error::InvalidZip>()) << r.error().message();
  }
  const auto missing = open_package_archive(dir_ / "none.zip", standard_limits());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<archive_error::Io>());
}

TEST_F(OpenPackage, ArchiveSizeLimitCountsTheFile) {
  const std::string bytes = build_raw_zip({RawEntry::file("a", "x")});
  write_file(dir_ / "p.zip", bytes);
  ArchiveLimits limits = standard_limits();
  limits.max_archive_bytes = bytes.size();
  EXPECT_TRUE(open_package_archive(dir_ / "p.zip", limits));
  limits.max_archive_bytes = bytes.size() - 1;
  EXPECT_EQ(open_package_archive(dir_ / "p.zip", limits).error().message(),
            fmt::format("archive file is {} bytes; the limit is {}", bytes.size(), bytes.size() - 1));
}

TEST_F(OpenPackage, EntryCountLimit) {
  std::vector<RawEntry> entries;
  entries.reserve(200001);
  for (int i = 0; i < 200000; ++i) entries.push_back(RawEntry::file(fmt::format("f{}", i), "", 0));
  EXPECT_TRUE(open(entries));
  entries.push_back(RawEntry::file("one-more", "", 0));
  const auto r = open(entries);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<archive_error::TooManyEntries>());
  EXPECT_EQ(r.error().message(), "archive has 200001 entries; the limit is 200000");
}

TEST_F(OpenPackage, RatioRule) {
  const std::string filler(10 * 1024, 'z');
  auto declared = [&](std::string name, std::uint64_t size, std::uint64_t csize) {
    RawEntry e = RawEntry::file(std::move(name), "");
    e.raw = filler.substr(0, csize);
    e.size = size;
    return e;
  };
  // 2 MiB compressed to 10 KiB is a ratio of 204.
  EXPECT_EQ(error_of({declared("bomb.bin", 2 * kMiB, 10 * 1024)}),
            "entry `bomb.bin` has a compression ratio of 204:1; the limit is 200:1");
  EXPECT_EQ(error_of({declared("exact.bin", 200 * 5000, 5000)}), "<opened>");  // below 1 MiB anyway
  EXPECT_EQ(error_of({declared("exact.bin", 200 * 8192, 8192)}), "<opened>");  // exactly 200
  EXPECT_EQ(error_of({declared("small.bin", kMiB - 1, 1)}), "<opened>");     // under 1 MiB: no rule
  RawEntry empty = declared("zero.bin", kMiB, 0);
  empty.raw = "";
  EXPECT_EQ(error_of({empty}), "entry `zero.bin` has a compression ratio of 1048576:1; the limit is 200:1");
  // A real bomb: 4 MiB of zeros deflate to a few KiB.
  EXPECT_TRUE(open({RawEntry::file("zeros", std::string(4 * kMiB, '\0'))}).error().is<archive_error::RatioTooHigh>());
}

TEST_F(OpenPackage, ExpandedLimitStopsAtTheCrossingEntry) {
  auto big = [](std::string name) {
    RawEntry e = RawEntry::file(std::move(name), "");
    e.raw = std::string(1, 'x');
    e.size = 16 * kGiB;
    e.zip64 = true;
    return e;
  };
  ArchiveLimits limits = standard_limits();
  limits.max_ratio = UINT64_MAX;
  write_file(dir_ / "p.zip", build_raw_zip({big("a"), big("b"), big("c")}, RawZipOptions::with_zip64_end()));
  EXPECT_EQ(open_package_archive(dir_ / "p.zip", limits).error().message(),
            "archive expands to more than 34359738368 bytes");
  write_file(dir_ / "p.zip", build_raw_zip({big("a"), big("b")}, RawZipOptions::with_zip64_end()));
  const auto two = open_package_archive(dir_ / "p.zip", limits);
  ASSERT_TRUE(two) << two.error().message();
  EXPECT_EQ(two->total_expanded_bytes(), 32 * kGiB);
}

TEST_F(OpenPackage, EntryRules) {
  RawEntry symlink = RawEntry::file("link", "/etc/passwd", 0);
  symlink.external = 0120777u << 16;
  RawEntry fifo = RawEntry::file("pipe", "", 0);
  fifo.external = 010644u << 16;
  RawEntry reparse = RawEntry::file("junction", "", 0);
  reparse.made_by = 20;  // MS-DOS host
  reparse.external = 0x400;
  RawEntry dir_with_size = RawEntry::dir("d/");
  dir_with_size.raw = "abc";
  dir_with_size.data = "abc";
  RawEntry regular_dir = RawEntry::file("r/", "", 0);
  RawEntry bzip = RawEntry::file("b.bin", "data", 12);
  bzip.raw = "data";
  RawEntry encrypted = bzip;
  encrypted.name = "e.bin";
  encrypted.flags |= 1;
  RawEntry stored_mismatch = RawEntry::file("s.bin", "abcd", 0);
  stored_mismatch.size = 5;
  RawEntry latin = RawEntry::file("caf\x82.txt", "x");  // CP437 e-acute
  latin.flags = 0;
  RawEntry bad_utf8 = RawEntry::file("bad\xFF.txt", "x");

  const std::vector<std::pair<RawEntry, std::string>> cases = {
      {symlink, "entry `link` is a symlink or special file"},
      {fifo, "entry `pipe` is a symlink or special file"},
      {reparse, "entry `junction` is a symlink or special file"},
      {dir_with_size, "entry `d/` is a symlink or special file"},
      {regular_dir, "entry `r/` is a symlink or special file"},
      {bzip, "entry `b.bin` uses unsupported compression method Unsupported(12)"},
      {encrypted, "entry `e.bin` is encrypted; encrypted packages are not allowed"},
      {stored_mismatch, "entry `s.bin` is larger than its declared size"},
      {latin, "unsafe entry path `caf\xC3\xA9.txt`: path is not valid UTF-8 (and the UTF-8 flag is not set)"},
      {bad_utf8, "unsafe entry path `bad\xEF\xBF\xBD.txt`: path is not valid UTF-8 (and the UTF-8 flag is not set)"},
      {RawEntry::file("../evil", "x"), "unsafe entry path `../evil`: path contains `..`"},
  };
  for (const auto& [entry, message] : cases) {
    EXPECT_EQ(error_of({entry}), message);
  }
  const auto unsupported = open({bzip});
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().get_if<archive_error::UnsupportedCompression>()->method, "Unsupported(12)");

  // A read-only MS-DOS folder and a plain MS-DOS file pass.
  RawEntry dos_dir = RawEntry::dir("ro/");
  dos_dir.made_by = 20;
  dos_dir.external = 0x11;
  RawEntry dos_file = RawEntry::file("ro/a.txt", "x");
  dos_file.made_by = 20;
  dos_file.external = 0x20;
  EXPECT_EQ(error_of({dos_dir, dos_file}), "<opened>");
}

TEST_F(OpenPackage, Collisions) {
  EXPECT_EQ(error_of({RawEntry::file("a.txt", "1"), RawEntry::file("a.txt", "2")}),
            "entries `<duplicate>` and `<duplicate>` collide (paths are case-insensitively equal)");
  EXPECT_EQ(error_of({RawEntry::file("Read.me", "1"), RawEntry::file("READ.ME", "2")}),
            "entries `Read.me` and `READ.ME` collide (paths are case-insensitively equal)");
  EXPECT_EQ(error_of({RawEntry::dir("Data/"), RawEntry::dir("DATA/")}), "<opened>");
  EXPECT_EQ(error_of({RawEntry::file("x", "1"), RawEntry::file("X/y", "2")}),
            "entries `x` and `X/y` collide (paths are case-insensitively equal)");
  // Non-ASCII letters fold too.
  EXPECT_EQ(error_of({RawEntry::file("\xC3\xA9t\xC3\xA9", "1"), RawEntry::file("\xC3\x89T\xC3\x89", "2")}),
            "entries `\xC3\xA9t\xC3\xA9` and `\xC3\x89T\xC3\x89` collide (paths are case-insensitively equal)");
}

TEST_F(OpenPackage, OverlappingAndTruncatedDirectories) {
  std::vector<RawEntry> shared = {RawEntry::file("a.txt", "shared data"), RawEntry::file("b.txt", "")};
  shared[1].share_data_of = 0;
  EXPECT_EQ(error_of(shared), "archive contains overlapping entries (zip bomb)");

  RawEntry into_cd = RawEntry::file("a.txt", "abc", 0);
  into_cd.csize = 100;
  into_cd.size = 100;
  EXPECT_EQ(error_of({into_cd}), "archive contains overlapping entries (zip bomb)");

  const auto truncated = open({RawEntry::file("a.txt", "1"), RawEntry::file("b.txt", "2")}, RawZipOptions::cut(10));
  ASSERT_FALSE(truncated);
  EXPECT_TRUE(truncated.error().is<archive_error::InvalidZip>()) << truncated.error().message();
}

TEST_F(OpenPackage, Zip64Records) {
  RawEntry e = RawEntry::file("big/a.txt", "zip64 content");
  e.zip64 = true;
  auto pkg = open({e, RawEntry::file("quorvel.json", "{\"x\":1}")}, RawZipOptions::with_zip64_end());
  ASSERT_TRUE(pkg) << pkg.error().message();
  EXPECT_EQ(pkg->entries()[0].size, 13u);
  EXPECT_EQ(read_manifest_entry(*pkg).value(), "{\"x\":1}");
}

TEST_F(OpenPackage, ManifestReading) {
  auto manifest_of = [&](std::vector<RawEntry> entries) -> std::string {
    auto pkg = open(entries);
    if (!pkg) return "open: " + pkg.error().message();
    auto text = read_manifest_entry(*pkg);
    return text ? *text : text.error().message();
  };
  EXPECT_EQ(manifest_of({}), "`quorvel.json` not found at the archive root");
  EXPECT_EQ(manifest_of({RawEntry::file("sub/quorvel.json", "{}")}), "`quorvel.json` not found at the archive root");
  EXPECT_EQ(manifest_of({RawEntry::file("Quorvel.json", "{}")}), "`quorvel.json` not found at the archive root");
  EXPECT_EQ(manifest_of({RawEntry::dir("quorvel.json/")}), "`quorvel.json` not found at the archive root");
  EXPECT_EQ(manifest_of({RawEntry::file("quorvel.json", "\xEF\xBB\xBF{\"a\":1}")}), "{\"a\":1}");
  EXPECT_EQ(manifest_of({RawEntry::file("quorvel.json", "{\"\xFF\"}")}), "`quorvel.json` is not valid UTF-8");

  const std::string exact(kMiB, ' ');
  EXPECT_EQ(manifest_of({RawEntry::file("quorvel.json", exact, 0)}).size(), kMiB);
  EXPECT_EQ(manifest_of({RawEntry::file("quorvel.json", exact + " ", 0)}), "`quorvel.json` is larger than 1048576 bytes");
  RawEntry understated = RawEntry::file("quorvel.json", exact + " ");
  understated.size = 100;
  EXPECT_EQ(manifest_of({understated}), "`quorvel.json` is larger than 1048576 bytes");

  RawEntry bad_crc = RawEntry::file("quorvel.json", "{}");
  bad_crc.crc = 1234;
  const std::string crc_error = manifest_of({bad_crc});
  EXPECT_TRUE(crc_error.starts_with("I/O error on ")) << crc_error;
  EXPECT_TRUE(crc_error.ends_with(": Invalid checksum")) << crc_error;
}

}  // namespace
}  // namespace qv::archive
