#include "qv/archive/extract.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "qv/archive/hash.hpp"
#include "support/raw_zip.hpp"

namespace qv::archive {
namespace {

using testing::build_raw_zip;
using testing::RawEntry;
using testing::RawZipOptions;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Runs `hook` after every chunk an extraction writes, while it lives.
struct ChunkHook {
  explicit ChunkHook(std::function<void(std::uint64_t)> hook) { archive::testing::set_chunk_hook(std::move(hook)); }
  ~ChunkHook() { archive::testing::set_chunk_hook(nullptr); }
  ChunkHook(const ChunkHook&) = delete;
  ChunkHook& operator=(const ChunkHook&) = delete;
};

class Extract : public ::testing::Test {
 protected:
  OpenedPackage open(const std::vector<RawEntry>& entries, const RawZipOptions& options = {}) {
    write_file(pkg_dir_ / "pkg.qorv", build_raw_zip(entries, options));
    auto pkg = open_package_archive(pkg_dir_ / "pkg.qorv", standard_limits());
    EXPECT_TRUE(pkg) << pkg.error().message();
    return std::move(*pkg);
  }
  std::string sha_of(const std::string& data) {
    write_file(pkg_dir_ / "blob", data);
    return hash_file(pkg_dir_ / "blob").value();
  }
  TempDir pkg_dir_;
  TempDir out_;
};

TEST_F(Extract, WritesReadOnlyFilesSortedByteWise) {
  const std::string big(3 * 262144 + 17, 'q');
  auto pkg = open({RawEntry::file("b.txt", "bee"), RawEntry::file("A/x.txt", "ex", 0), RawEntry::dir("empty/"),
                   RawEntry::file("a/b", "slash"), RawEntry::file("a.b", "dot"), RawEntry::file("big.bin", big)});
  const auto dest = out_ / "staging" / "v1";
  const auto result = extract_package(pkg, dest, nullptr);
  ASSERT_TRUE(result) << result.error().message();

  std::vector<std::string> paths;
  for (const auto& f : result->files) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"A/x.txt", "a.b", "a/b", "b.txt", "big.bin"}));
  EXPECT_EQ(result->total_bytes, 3 + 2 + 5 + 3 + big.size());
  EXPECT_EQ(result->files[4].sha256, sha_of(big));
  EXPECT_EQ(result->files[4].size, big.size());
  EXPECT_EQ(read_file(dest / "A/x.txt"), "ex");
  EXPECT_EQ(read_file(dest / "big.bin"), big);
  EXPECT_TRUE(std::filesystem::is_directory(dest / "empty"));
  for (const auto& f : result->files) {
    struct stat st {};
    ASSERT_EQ(::stat((dest / f.path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u) << f.path;
  }
  // Only the destination is left beside it; the temporary folder is gone.
  std::vector<std::string> siblings;
  for (const auto& e : std::filesystem::directory_iterator(out_ / "staging")) siblings.push_back(e.path().filename());
  EXPECT_EQ(siblings, std::vector<std::string>{"v1"});
  // A read-only tree is removed again.
  EXPECT_FALSE(remove_folder_tree(dest));
  EXPECT_FALSE(std::filesystem::exists(dest));
  EXPECT_FALSE(remove_folder_tree(dest)) << "a missing folder counts as removed";
}

TEST_F(Extract, OnlyFoldersGiveAnEmptyList) {
  auto pkg = open({RawEntry::dir("a/"), RawEntry::dir("a/b/")});
  const auto result = extract_package(pkg, out_ / "d", nullptr);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->files.empty());
  EXPECT_EQ(result->total_bytes, 0u);
  EXPECT_TRUE(std::filesystem::is_directory(out_ / "d/a/b"));
}

TEST_F(Extract, DestinationRules) {
  auto pkg = open({RawEntry::file("a.txt", "x")});
  std::filesystem::create_directory(out_ / "exists");
  EXPECT_EQ(extract_package(pkg, out_ / "exists", nullptr).error().message(),
            "destination already exists: " + (out_ / "exists").string());
  EXPECT_EQ(extract_package(pkg, "/", nullptr).error().message(), "invalid input: destination has no parent");
  EXPECT_EQ(extract_package(pkg, "", nullptr).error().message(), "invalid input: destination has no parent");
  EXPECT_EQ(extract_package(pkg, out_ / "x" / "..", nullptr).error().message(),
            "invalid input: destination has no name");

  // A link at the destination counts as existing and is never followed.
  std::filesystem::create_directory(out_ / "target");
  std::filesystem::create_directory_symlink(out_ / "target", out_ / "link");
  EXPECT_TRUE(extract_package(pkg, out_ / "link", nullptr).error().is<archive_error::DestinationExists>());
  EXPECT_TRUE(std::filesystem::is_empty(out_ / "target"));

  // A temporary folder this process left (a run cut short) is removed and the extraction goes on;
  // another process's is left alone.
  const auto leftover = out_ / fmt::format(".fresh.partial-{}", ::getpid());
  const auto elsewhere = out_ / ".fresh.partial-1";
  std::filesystem::create_directories(leftover / "junk");
  std::filesystem::create_directories(elsewhere / "junk");
  ASSERT_TRUE(extract_package(pkg, out_ / "fresh", nullptr));
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "junk"));
  EXPECT_FALSE(std::filesystem::exists(out_ / "fresh/junk"));
  EXPECT_EQ(read_file(out_ / "fresh/a.txt"), "x");
}

// A folder that appears at the destination while the entries are written is never replaced: the
// move into place fails as an I/O error on the destination, and the temporary folder goes.
TEST_F(Extract, DestinationThatAppearsMeanwhileFailsTheMove) {
  auto pkg = open({RawEntry::file("a.txt", "x")});
  const auto dest = out_ / "late";
  for (const bool with_file : {false, true}) {
    SCOPED_TRACE(with_file);
    const ChunkHook hook([&](std::uint64_t) {
      std::filesystem::create_directory(dest);
      if (with_file) write_file(dest / "theirs.txt", "theirs");
    });
    const auto r = extract_package(pkg, dest, nullptr);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<archive_error::Io>()) << r.error().message();
    EXPECT_TRUE(r.error().message().starts_with("I/O error on " + dest.string() + ": ")) << r.error().message();
    EXPECT_EQ(out_.list(), std::vector<std::string>{"late"});
    EXPECT_EQ(std::filesystem::exists(dest / "theirs.txt"), with_file);
    EXPECT_FALSE(std::filesystem::exists(dest / "a.txt"));
    std::filesystem::remove_all(dest);
  }
}

// Every failing extraction leaves nothing behind: no destination, no temporary folder.
TEST_F(Extract, FailuresLeaveNothing) {
  RawEntry longer = RawEntry::file("data/long.bin", std::string(300000, 'L'));
  longer.size = 1000;  // inflates past its declared size
  RawEntry shorter = RawEntry::file("short.bin", "abc");
  shorter.size = 10;
  RawEntry bad_crc = RawEntry::file("crc.bin", "payload");
  bad_crc.crc = 42;
  RawEntry corrupt = RawEntry::file("corrupt.bin", "x");
  corrupt.raw = std::string("\xff\xff\xff\xff", 4);
  corrupt.size = 1;
  // A bomb that stays under the ratio rule by understating its size.
  RawEntry bomb = RawEntry::file("bomb.bin", std::string(16 * kMiB, '\0'));
  bomb.size = 1000;

  const std::vector<std::pair<RawEntry, std::string>> cases = {
      {longer, "entry `data/long.bin` is larger than its declared size"},
      {shorter, "entry `short.bin` is larger than its declared size"},
      {bad_crc, "not a valid ZIP archive: crc.bin: Invalid checksum"},
      {corrupt, "not a valid ZIP archive: corrupt.bin: Corrupt deflate stream"},
      {bomb, "entry `bomb.bin` is larger than its declared size"},
  };
  for (const auto& [entry, message] : cases) {
    SCOPED_TRACE(entry.name);
    auto pkg = open({RawEntry::file("first.txt", "ok"), entry});
    const auto r = extract_package(pkg, out_ / "dest", nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), message);
    EXPECT_TRUE(out_.list().empty()) << "left: " << out_.list().front();
  }
}

// A folder that can't be made is named as the entry asked for it, not by the ancestor where the
// making stopped; the temporary folder goes as with any failure.
TEST_F(Extract, AFolderThatCannotBeMadeIsNamedWhole) {
  const auto temp = out_ / fmt::format(".dest.partial-{}", ::getpid());
  const std::vector<std::pair<RawEntry, std::string>> cases = {
      {RawEntry::dir("x/y/"), "x/y"},
      {RawEntry::file("x/y/f.txt", "z"), "x/y"},
  };
  for (const auto& [entry, folder] : cases) {
    SCOPED_TRACE(entry.name);
    auto pkg = open({RawEntry::file("a.txt", "first"), entry});
    // Once the first file is written, a file stands where the first folder would go.
    const ChunkHook hook([&](std::uint64_t) { write_file(temp / "x", "in the way"); });
    const auto r = extract_package(pkg, out_ / "dest", nullptr);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<archive_error::Io>()) << r.error().message();
    EXPECT_TRUE(r.error().message().starts_with("I/O error on " + (temp / folder).string() + ": "))
        << r.error().message();
    EXPECT_TRUE(out_.list().empty());
  }
}

TEST_F(Extract, CancelStopsWithinOneChunk) {
  auto pkg = open({RawEntry::file("a.bin", std::string(4 * kMiB, 'a'), 0), RawEntry::file("b.bin", "b")});
  std::atomic<bool> cancel{false};
  std::vector<std::uint64_t> chunks;
  const ChunkHook hook([&](std::uint64_t written) {
    chunks.push_back(written);
    cancel = true;
  });
  const auto r = extract_package(pkg, out_ / "dest", &cancel);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<archive_error::Cancelled>());
  EXPECT_EQ(chunks, std::vector<std::uint64_t>{262144});
  EXPECT_TRUE(out_.list().empty());

  // Raised before the start: seen after the first written chunk, and nothing is left.
  const auto early = extract_package(pkg, out_ / "dest", &cancel);
  EXPECT_EQ(early.error().message(), "operation cancelled");
  EXPECT_TRUE(out_.list().empty());

  // The caller's flag is taken up only after a written chunk: a tree without data completes.
  auto folders = open({RawEntry::dir("a/"), RawEntry::dir("a/b/")});
  EXPECT_TRUE(extract_package(folders, out_ / "folders", &cancel));
}

// Every entry is written on the calling thread, one after the other, in the package's order: the
// count of bytes written after each chunk grows from one call to the next, all on this thread.
TEST_F(Extract, EntriesAreWrittenOnTheCallingThreadInOrder) {
  std::vector<RawEntry> entries = {RawEntry::dir("empty/")};
  for (int i = 0; i < 64; ++i) {
    entries.push_back(RawEntry::file(fmt::format("d{}/f{:02}.txt", i % 3, i), std::string(static_cast<std::size_t>(1000 + i), static_cast<char>('a' + i % 26))));
  }
  auto pkg = open(entries);
  std::vector<std::uint64_t> seen;
  bool elsewhere = false;
  const auto caller = std::this_thread::get_id();
  const ChunkHook hook([&](std::uint64_t written) {
    if (std::this_thread::get_id() != caller) elsewhere = true;
    seen.push_back(written);
  });
  const auto r = extract_package(pkg, out_ / "dest", nullptr);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(elsewhere);
  std::vector<std::uint64_t> expected;
  std::uint64_t total = 0;
  for (int i = 0; i < 64; ++i) expected.push_back(total += static_cast<std::uint64_t>(1000 + i));
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(r->total_bytes, total);
  EXPECT_TRUE(std::filesystem::is_directory(out_ / "dest/empty"));
}

// Hostile packages: each is refused with its message and nothing appears anywhere.
TEST_F(Extract, HostileCorpusIsRefused) {
  RawEntry link = RawEntry::file("docs/link", "../../../../etc/passwd", 0);
  link.external = 0120777u << 16;
  std::vector<RawEntry> overlap = {RawEntry::file("a.txt", "some data here"), RawEntry::file("b.txt", "")};
  overlap[1].share_data_of = 0;

  struct Case {
    std::vector<RawEntry> entries;
    RawZipOptions options;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{RawEntry::file("../escape.txt", "x")}, {}, "unsafe entry path `../escape.txt`: path contains `..`"},
      {{RawEntry::file("ok/../../escape.txt", "x")}, {}, "unsafe entry path `ok/../../escape.txt`: path contains `..`"},
      {{RawEntry::file("/tmp/abs.txt", "x")}, {}, "unsafe entry path `/tmp/abs.txt`: path is absolute"},
      {{RawEntry::file("C:/Windows/x.dll", "x")}, {},
       "unsafe entry path `C:/Windows/x.dll`: path contains a drive letter or `:` (alternate data stream)"},
      {{RawEntry::file("..\\..\\x.dll", "x")}, {}, "unsafe entry path `..\\..\\x.dll`: path uses `\\` as separator"},
      {{link}, {}, "entry `docs/link` is a symlink or special file"},
      {{RawEntry::file("Mod.asi", "1"), RawEntry::file("mod.ASI", "2")}, {},
       "entries `Mod.asi` and `mod.ASI` collide (paths are case-insensitively equal)"},
      {overlap, {}, "archive contains overlapping entries (zip bomb)"},
      {{RawEntry::file("a.txt", "1"), RawEntry::file("b.txt", "2")}, RawZipOptions::cut(30), "not a valid ZIP archive: "},
      {{RawEntry::file("bomb.bin", std::string(8 * kMiB, '\0'))}, {}, "entry `bomb.bin` has a compression ratio of "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    write_file(pkg_dir_ / "hostile.zip", build_raw_zip(c.entries, c.options));
    auto pkg = open_package_archive(pkg_dir_ / "hostile.zip", standard_limits());
    std::string message;
    if (pkg) {
      const auto r = extract_package(*pkg, out_ / "dest", nullptr);
      message = r ? "<extracted>" : r.error().message();
    } else {
      message = pkg.error().message();
    }
    EXPECT_TRUE(message.starts_with(c.message)) << message;
    EXPECT_TRUE(out_.list().empty());
    EXPECT_EQ(pkg_dir_.list(), std::vector<std::string>{"hostile.zip"});
  }
}

TEST(RemoveFolderTree, LinksInsideAreRemovedNotFollowed) {
  TempDir dir;
  std::filesystem::create_directories(dir / "keep");
  write_file(dir / "keep/precious.txt", "keep me");
  std::filesystem::create_directories(dir / "tree/sub");
  write_file(dir / "tree/sub/f.txt", "x");
  std::filesystem::create_directory_symlink(dir / "keep", dir / "tree/sub/link");
  ASSERT_FALSE(mark_tree_read_only(dir / "tree"));
  ::chmod((dir / "tree/sub").c_str(), 0555);  // a folder without write permission
  EXPECT_FALSE(remove_folder_tree(dir / "tree"));
  EXPECT_FALSE(std::filesystem::exists(dir / "tree"));
  EXPECT_EQ(read_file(dir / "keep/precious.txt"), "keep me");
}

}  // namespace
}  // namespace qv::archive
