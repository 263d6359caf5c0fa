#include "qv/gsd/cache.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qv/gsd/envelope_io.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/atomic_file.hpp"
#include "signing_fixture.hpp"
#include "temp_dir.hpp"

namespace {

using namespace qv::gsd;
using qv::gsd::testing::SigningFixture;
using qv::gsd::testing::TempDir;
namespace fs = std::filesystem;

std::string channel_body(std::uint64_t revision, GsdChannel channel = GsdChannel::Stable) {
  return "{\"schemaVersion\":1,\"game\":\"gta6\",\"channel\":\"" + std::string(channel_name(channel)) +
         "\",\"revision\":" + std::to_string(revision) + "}";
}

class CacheTest : public ::testing::Test {
 protected:
  SigningFixture f;
  TrustedKeys trust = f.trust();
  TempDir dir;
  GsdCache cache{dir.path() / "gsd"};

  VerifiedGsd verified(std::uint64_t revision, GsdChannel channel = GsdChannel::Stable) {
    auto v = verify_envelope(f.envelope(channel_body(revision, channel), revision, channel), trust, true);
    EXPECT_TRUE(v) << v.error().message();
    return *v;
  }
  std::vector<std::uint64_t> kept() {
    std::vector<std::uint64_t> out;
    for (const auto& [rev, path] : cache.kept_revisions("gta6", GsdChannel::Stable)) out.push_back(rev);
    return out;
  }
  GsdResult<std::optional<CachedDefinition>> load(GsdCache::Usable usable = [](const VerifiedGsd&) { return true; }) {
    return cache.load("gta6", GsdChannel::Stable, trust, usable);
  }
};

TEST_F(CacheTest, FileNames) {
  EXPECT_EQ(cache_file_stem("gta6"), "gta6");
  EXPECT_EQ(cache_file_stem("gta 6.x-\xC3\xA9_y"), "gta6x-_y");
  EXPECT_EQ(cache.file_path("gta6", GsdChannel::Beta), dir.path() / "gsd" / "gta6.beta.json");
  EXPECT_EQ(cache.history_path("gta6", GsdChannel::Stable, 3), dir.path() / "gsd" / "history" / "gta6.stable.r3.json");
  fs::create_directories(dir.path() / "gsd" / "history");
  for (const char* name : {"gta6.stable.r03.json", "gta6.stable.r+4.json", "gta6.stable.r.json", "gta6.stable.rx.json",
                           "gta6.beta.r9.json", "gta6.stable.r5.json.tmp", "gta6.stable.r18446744073709551616.json"}) {
    std::ofstream(dir.path() / "gsd" / "history" / name) << "x";
  }
  EXPECT_EQ(kept(), (std::vector<std::uint64_t>{4, 3}));
}

TEST_F(CacheTest, WriteKeepsTheThreeNewestRevisions) {
  for (std::uint64_t r : {2, 3, 4}) ASSERT_TRUE(cache.write(verified(r), std::nullopt));
  ASSERT_TRUE(cache.write(verified(5), std::string("W/\"5\"")));
  EXPECT_EQ(kept(), (std::vector<std::uint64_t>{5, 4, 3}));
  // An older revision is written as the cache file, and its kept copy pruned again at once.
  ASSERT_TRUE(cache.write(verified(1), std::nullopt));
  EXPECT_EQ(kept(), (std::vector<std::uint64_t>{5, 4, 3}));
  auto record = read_gsd_cache_record(*qv::platform::read_file(cache.file_path("gta6", GsdChannel::Stable)));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->envelope.revision, 1u);
  EXPECT_FALSE(record->etag);
  EXPECT_TRUE(record->fetched_at.ends_with("+00:00"));
  // No temporary file stays behind.
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    EXPECT_FALSE(e.path().string().ends_with(".tmp")) << e.path();
  }
}

TEST_F(CacheTest, LoadTakesTheCacheFileWithItsEntityTag) {
  ASSERT_TRUE(cache.write(verified(3), std::string("\"abc\"")));
  auto loaded = load();
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(*loaded);
  EXPECT_EQ((*loaded)->verified.envelope.revision, 3u);
  EXPECT_EQ((*loaded)->etag, "\"abc\"");
  // Nothing at all: none.
  GsdCache empty(dir.path() / "nothing");
  EXPECT_FALSE(*empty.load("gta6", GsdChannel::Stable, trust, [](const VerifiedGsd&) { return true; }));
}

TEST_F(CacheTest, FallsBackToTheNewestUsableKeptRevision) {
  for (std::uint64_t r : {3, 4, 5}) ASSERT_TRUE(cache.write(verified(r), std::string("tag")));
  const fs::path file = cache.file_path("gta6", GsdChannel::Stable);

  // A corrupt cache file.
  std::ofstream(file, std::ios::trunc) << "{ not json";
  {
    qv::platform::LogCapture logs;
    auto loaded = load();
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ((*loaded)->verified.envelope.revision, 5u);
    EXPECT_FALSE((*loaded)->etag);
    EXPECT_TRUE(logs.has_message("ignoring corrupt GSD cache file"));
    EXPECT_TRUE(logs.has_message("rolled back to a kept GSD revision"));
  }
  // The cache file is not rewritten by a load.
  EXPECT_EQ(*qv::platform::read_file(file), "{ not json");

  // A cache file of another channel under this name.
  ASSERT_TRUE(qv::platform::write_file_atomic(
      file, write_cache_record(CacheRecord{verified(9, GsdChannel::Beta).envelope, std::nullopt, "t"})));
  {
    qv::platform::LogCapture logs;
    auto loaded = load();
    EXPECT_EQ((*loaded)->verified.envelope.revision, 5u);
    EXPECT_TRUE(logs.has_message("GSD cache file holds a different game/channel; ignoring"));
  }

  // A missing cache file; the usability test passes over revision 5; a kept file whose name says
  // 4 but holds revision 3 is passed over without a log.
  fs::remove(file);
  fs::copy_file(cache.history_path("gta6", GsdChannel::Stable, 3), cache.history_path("gta6", GsdChannel::Stable, 4),
                fs::copy_options::overwrite_existing);
  {
    qv::platform::LogCapture logs;
    auto loaded = load([](const VerifiedGsd& v) { return v.envelope.revision != 5; });
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ((*loaded)->verified.envelope.revision, 3u);
    EXPECT_FALSE(logs.has_message("kept GSD revision failed verification; ignoring"));
  }
  // A kept revision that does not verify is logged and passed over, and the older one that can be
  // used is taken.
  auto tampered = read_gsd_cache_record(*qv::platform::read_file(cache.history_path("gta6", GsdChannel::Stable, 5)));
  tampered->envelope.body += " ";
  ASSERT_TRUE(qv::platform::write_file_atomic(cache.history_path("gta6", GsdChannel::Stable, 5),
                                              write_cache_record(*tampered)));
  qv::platform::LogCapture logs;
  auto loaded = load();
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->verified.envelope.revision, 3u);
  EXPECT_FALSE((*loaded)->etag);
  EXPECT_TRUE(logs.has_message("kept GSD revision failed verification; ignoring"));
  EXPECT_TRUE(logs.has_message("rolled back to a kept GSD revision"));
}

TEST_F(CacheTest, AnUnreadableCacheFileFailsTheLoad) {
  ASSERT_TRUE(cache.write(verified(3), std::nullopt));
  const fs::path file = cache.file_path("gta6", GsdChannel::Stable);
  fs::remove(file);
  fs::create_directories(file);  // a folder where the file should be: reading fails, not "missing"
  auto loaded = load();
  ASSERT_FALSE(loaded);
  ASSERT_TRUE(loaded.error().is<gsd_error::Io>());
  EXPECT_EQ(loaded.error().get_if<gsd_error::Io>()->path, file);
}

// Two refreshes may write the same game and channel at once, and share its temporary file: the
// writes take turns, so every write succeeds and the file left is one whole record.
TEST_F(CacheTest, ConcurrentWritesTakeTurnsAndLeaveOneWholeRecord) {
  std::vector<VerifiedGsd> a, b;
  for (std::uint64_t r = 10; r < 30; ++r) (r % 2 ? a : b).push_back(verified(r));
  std::atomic<int> failures{0};
  auto run = [&](const std::vector<VerifiedGsd>& list) {
    for (int round = 0; round < 3; ++round) {
      for (const auto& v : list) {
        if (!cache.write(v, std::string(v.envelope.body.size(), 'x'))) ++failures;
      }
    }
  };
  std::thread t1(run, std::cref(a));
  std::thread t2(run, std::cref(b));
  t1.join();
  t2.join();
  EXPECT_EQ(failures.load(), 0);
  auto record = read_gsd_cache_record(*qv::platform::read_file(cache.file_path("gta6", GsdChannel::Stable)));
  ASSERT_TRUE(record) << record.error().to_string();
  EXPECT_TRUE(verify_envelope(record->envelope, trust, true));
}

// A cache file that can't be replaced (a folder stands in its place) fails the write with the
// error naming the cache file; the temporary file stays beside it, "json" replaced by "json.tmp",
// and holds the record.
TEST_F(CacheTest, AWriteThatCantReplaceTheCacheFileKeepsItsTemporaryFile) {
  const fs::path file = cache.file_path("gta6", GsdChannel::Stable);
  fs::create_directories(file / "child");
  auto written = cache.write(verified(4), std::nullopt);
  ASSERT_FALSE(written);
  ASSERT_TRUE(written.error().is<gsd_error::Io>());
  EXPECT_EQ(written.error().get_if<gsd_error::Io>()->path, file);
  const fs::path temp = dir.path() / "gsd/gta6.stable.json.tmp";
  auto record = read_gsd_cache_record(*qv::platform::read_file(temp));
  ASSERT_TRUE(record) << record.error().to_string();
  EXPECT_EQ(record->envelope.revision, 4u);
}

// The cache decides which definition (and so which game folders) the program takes: a cache folder,
// or its "history", that another user could change is neither read nor written, with a warning that
// says which folder and what to do; made safe again, what it held is read as before.
TEST_F(CacheTest, ACacheFolderOthersCouldChangeIsNeitherReadNorWritten) {
  const bool root = ::geteuid() == 0;
  const fs::path gsd = dir.path() / "gsd";
  const fs::path history = gsd / "history";
  const std::string open_to_all =
      "The game support cache {0} can't be used safely: other users can write to {1}, and so change which game "
      "support definitions the app takes from it. Move the data folder to a folder of your own, or take their write "
      "access to {1} away (chmod go-w).";
  const std::string theirs =
      "The game support cache {0} can't be used safely: {1} belongs to another user, who could change which game "
      "support definitions the app takes from it. Move the data folder to a folder of your own, or make {1} yours "
      "(chown).";
  const struct {
    std::string name;
    bool needs_root;
    std::function<void(bool safe)> arrange;
    fs::path named, failing;
    std::string sentence;
  } cases[] = {
      {"the cache open to everyone", false, [&](bool safe) { fs::permissions(gsd, safe ? fs::perms(0700) : fs::perms::all); },
       gsd, gsd, open_to_all},
      {"its history open to everyone", false,
       [&](bool safe) { fs::permissions(history, safe ? fs::perms(0700) : fs::perms::all); }, history, history,
       open_to_all},
      {"the folder above open to everyone", false,
       [&](bool safe) { fs::permissions(dir.path(), safe ? fs::perms(0755) : fs::perms::all); }, gsd, dir.path(),
       open_to_all},
      {"another user's cache", true,
       [&](bool safe) { (void)!::chown(gsd.c_str(), safe ? 0 : 65534, safe ? 0 : 65534); }, gsd, gsd, theirs},
  };
  ASSERT_TRUE(cache.write(verified(3), std::string("\"three\"")));
  const std::string written = *qv::platform::read_file(cache.file_path("gta6", GsdChannel::Stable));
  for (const auto& c : cases) {
    if (c.needs_root && !root) continue;
    const std::string sentence = fmt::format(fmt::runtime(c.sentence), c.named.string(), c.failing.string());
    c.arrange(false);
    qv::platform::LogCapture logs;
    auto loaded = load();
    auto kept = cache.write(verified(4), std::nullopt);
    c.arrange(true);
    ASSERT_TRUE(loaded) << c.name;
    EXPECT_FALSE(*loaded) << c.name;
    EXPECT_TRUE(kept) << c.name;
    EXPECT_EQ(*qv::platform::read_file(cache.file_path("gta6", GsdChannel::Stable)), written) << c.name;
    EXPECT_EQ(this->kept(), std::vector<std::uint64_t>{3}) << c.name;
    const auto records = logs.records();
    for (const char* message : {"not reading the GSD cache", "not keeping the GSD revision"}) {
      EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const auto& r) {
        return r.message == message && r.field("error") && *r.field("error") == sentence;
      })) << c.name << ": " << message;
    }
    auto again = load();
    ASSERT_TRUE(again && *again) << c.name;
    EXPECT_EQ((*again)->verified.envelope.revision, 3u) << c.name;
  }
  if (!root) GTEST_SKIP() << "another user's cache is made as root";
}

}  // namespace
